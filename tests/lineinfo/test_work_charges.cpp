// What the reader charges for the steps whose cost does not follow the bytes
// they read: attributes whose form holds its value in the abbreviation (an
// entry of one byte may have hundreds), and the entries of a range list that
// many routines name. Each case builds its sections in memory and reads the
// work the lookup spent.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "crafted_elf.h"
#include <consolert/dwarf/dwarf_lookup.h>
#include <consolert/dwarf/dwarf_ranges.h>
#include <consolert/reader/work_budget.h>

namespace {

using lineinfo_test::Bytes;
using lineinfo_test::put;
using lineinfo_test::put_uleb;

constexpr uint8_t kImplicitConst = 0x21;
constexpr uint8_t kFlagPresent = 0x19;
constexpr int kAttributes = 256;
constexpr uint32_t kEntries = 1000;

// Where the entries of one byte lie.
enum class Shape {
    top_level_subprograms, // subprograms with a low address among their attributes: read in full
    passed_over,           // variables: passed over by the size their abbreviation gives (none)
    inlined,               // inlined routines below a subprogram that holds the address: read in full
};

// The attributes an entry's reader takes, every one of them: DW_AT_low_pc
// first, so that a subprogram of them may have code.
const uint64_t kReadAttributes[] = {0x11, 0x01, 0x03, 0x10, 0x12, 0x31, 0x47,  0x58,
                                    0x59, 0x55, 0x6e, 0x72, 0x73, 0x74, 0x2007};
constexpr uint64_t kReadCount = sizeof kReadAttributes / sizeof kReadAttributes[0];

// A DWARF 4 unit whose `kEntries` entries are one byte each, their
// abbreviation `kAttributes` attributes of `form`: DW_AT_low_pc then
// DW_AT_decl_line, which no reader takes, or the attributes the readers
// take, each again and again.
struct ZeroByteEntries {
    Bytes info, abbrev;
    rtl::DwarfSections s;

    ZeroByteEntries(Shape shape, uint8_t form, bool read)
    {
        abbrev = {0x01, 0x11, 0x01, 0x00, 0x00}; // 1: the unit entry, with children
        if (shape == Shape::inlined) {
            // 2: a subprogram of [0x1000, 0x2000), with children; 3: an
            // inlined routine.
            abbrev.insert(abbrev.end(), {0x02, 0x2e, 0x01, 0x11, 0x01, 0x12, 0x07, 0x00, 0x00});
            abbrev.insert(abbrev.end(), {0x03, 0x1d, 0x00});
        } else {
            abbrev.insert(abbrev.end(), {0x02, shape == Shape::passed_over ? uint8_t{0x34} : uint8_t{0x2e}, 0x00});
        }
        for (int a = 0; a < kAttributes; ++a) {
            put_uleb(abbrev, read ? kReadAttributes[a % kReadCount] : a == 0 ? 0x11 : 0x3b);
            abbrev.push_back(form);
            if (form == kImplicitConst)
                abbrev.push_back(0x05);
        }
        abbrev.insert(abbrev.end(), {0x00, 0x00, 0x00});
        Bytes unit;
        put(unit, 4, 2);
        put(unit, 0, 4);
        put(unit, 8, 1);
        unit.push_back(1);
        if (shape == Shape::inlined) {
            unit.push_back(2);
            put(unit, 0x1000, 8);
            put(unit, 0x1000, 8);
        }
        for (uint32_t i = 0; i < kEntries; ++i)
            unit.push_back(shape == Shape::inlined ? 3 : 2);
        unit.insert(unit.end(), {0x00, 0x00});
        put(info, unit.size(), 4);
        info.insert(info.end(), unit.begin(), unit.end());
        s.info = info;
        s.abbrev = abbrev;
    }
};

// The work one lookup of `addr` spends, with a budget that does not stop it.
uint64_t work_of_lookup(const rtl::DwarfSections& s, uint64_t addr)
{
    rtl::begin_work_budget();
    rtl::grant_work(uint64_t{1} << 40);
    rtl::RoutineTables* tables = rtl::create_routine_tables();
    EXPECT_NE(tables, nullptr);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    EXPECT_NE(rtl::dwarf_lookup(s, *tables, addr, func, source, line), rtl::LookupOutcome::failed);
    rtl::destroy_routine_tables(tables);
    return rtl::work_budget.spent();
}

// An entry of one byte whose abbreviation declares 256 attributes that read
// nothing costs a few steps: those no reader takes, and those a later one
// of the same name overrides, are left out when the abbreviation is
// decoded; each one left, one of each name the readers take, is charged.
TEST(WorkCharges, AttributesThatReadNothingCostAStepEachAndOnlyWhenTaken)
{
    const struct {
        Shape shape;
        uint8_t form;
        const char* name;
    } cases[] = {
        {Shape::top_level_subprograms, kImplicitConst, "subprograms, implicit_const"},
        {Shape::top_level_subprograms, kFlagPresent, "subprograms, flag_present"},
        {Shape::passed_over, kImplicitConst, "variables, implicit_const"},
        {Shape::passed_over, kFlagPresent, "variables, flag_present"},
        {Shape::inlined, kImplicitConst, "inlined routines, implicit_const"},
        {Shape::inlined, kFlagPresent, "inlined routines, flag_present"},
    };
    // The abbreviation's decoding, once, at a few units an attribute.
    constexpr uint64_t kDecoding = 4 * kAttributes + 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Attributes no reader takes: the entry's code, its one attribute
        // taken and a step or two.
        const ZeroByteEntries unread(c.shape, c.form, false);
        EXPECT_LE(work_of_lookup(unread.s, 0x1800), uint64_t{kEntries} * 4 + kDecoding);
        // Each attribute a reader takes, declared 17 times over: each is
        // taken once an entry and charged.
        const ZeroByteEntries read(c.shape, c.form, true);
        const uint64_t spent = work_of_lookup(read.s, 0x1800);
        EXPECT_GE(spent, uint64_t{kEntries} * kReadCount);
        EXPECT_LE(spent, uint64_t{kEntries} * (kReadCount + 8) + kDecoding);
    }
}

// One list of each kind of entry, none holding the address, tested whole.
TEST(WorkCharges, ARangeEntryCostsAtMostWhatTheFuzzTargetAllows)
{
    const struct {
        Bytes entry;
        const char* name;
    } kinds[] = {
        {{0x01, 0x00}, "base_addressx"},
        {{0x02, 0x00, 0x01}, "startx_endx"},
        {{0x03, 0x00, 0x01}, "startx_length"},
        {{0x04, 0x01, 0x02}, "offset_pair"},
        {{0x05}, "base_address"},
        {{0x06}, "start_end"},
        {{0x07}, "start_length"},
    };
    constexpr uint32_t kListEntries = 100;
    uint64_t costliest = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Bytes rnglists;
        for (uint32_t i = 0; i < kListEntries; ++i) {
            rnglists.insert(rnglists.end(), kind.entry.begin(), kind.entry.end());
            if (kind.entry.size() == 1) // an address, or two, or one and a length
                put(rnglists, 0x100, 8);
            if (kind.entry[0] == 0x06)
                put(rnglists, 0x110, 8);
            if (kind.entry[0] == 0x07)
                rnglists.push_back(0x10);
        }
        rnglists.push_back(0x00);
        Bytes addr;
        put(addr, 0x100, 8);
        put(addr, 0x110, 8);
        rtl::DwarfSections s;
        s.rnglists = rnglists;
        s.addr = addr;
        rtl::InfoUnit u;
        u.ctx.version = 5;
        u.ctx.addr_base = 0;
        rtl::DieInfo d;
        d.ranges.kind = rtl::ValueKind::sec_offset;
        rtl::RangeAllowance allowance{rtl::kRangeEntriesPerLookup};
        rtl::begin_work_budget();
        rtl::grant_work(uint64_t{1} << 40);
        EXPECT_FALSE(rtl::covers(s, u, d, 0x5000, allowance));
        EXPECT_EQ(allowance.left, rtl::kRangeEntriesPerLookup - kListEntries - 1);
        // The list's own seek and its end are the list's, not its entries'.
        const uint64_t per_entry = (rtl::work_budget.spent() - 2) / kListEntries;
        EXPECT_LE(per_entry, rtl::kMaxWorkPerRangeEntry);
        costliest = per_entry > costliest ? per_entry : costliest;
    }
    EXPECT_EQ(costliest, rtl::kMaxWorkPerRangeEntry);
}

} // namespace
