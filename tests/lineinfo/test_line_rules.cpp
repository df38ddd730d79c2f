// The rules of the line-table search on hand-made DWARF 4 line programs:
// which row answers, how a sequence that begins above the address is passed
// over, and how the source name is put together.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <consolert/dwarf/dwarf_line.h>
#include <consolert/dwarf/dwarf_units.h>
#include <consolert/reader/work_budget.h>

namespace {

using Bytes = std::vector<uint8_t>;

// rtl::find_line on sections handed over in memory, as a report of its own,
// or as one lookup of a report that keeps `units` from one to the next.
bool line_of(const rtl::DwarfSections& s, uint64_t addr, rtl::ShortString& source, int32_t& line,
             rtl::LineUnits* units = nullptr)
{
    rtl::begin_work_budget();
    rtl::grant_work_for_file(s.line.size());
    return rtl::find_line(s, addr, source, line, units);
}

void put_uleb(Bytes& b, uint64_t v)
{
    do {
        const uint8_t byte = v & 0x7F;
        v >>= 7;
        b.push_back(static_cast<uint8_t>(byte | (v != 0 ? 0x80 : 0)));
    } while (v != 0);
}

void put_sleb(Bytes& b, int64_t v)
{
    for (;;) {
        const uint8_t byte = v & 0x7F;
        v >>= 7;
        const bool done = (v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0);
        b.push_back(static_cast<uint8_t>(byte | (done ? 0 : 0x80)));
        if (done)
            return;
    }
}

void put_le(Bytes& b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_str(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// The opcodes of one line program.
struct Program {
    Bytes ops;
    Program& address(uint64_t a)
    {
        ops.insert(ops.end(), {0, 9, 2});
        put_le(ops, a, 8);
        return *this;
    }
    Program& row(int64_t line_delta, uint64_t pc_delta)
    {
        ops.push_back(2); // advance_pc
        put_uleb(ops, pc_delta);
        ops.push_back(3); // advance_line
        put_sleb(ops, line_delta);
        ops.push_back(1); // copy
        return *this;
    }
    Program& file(uint64_t f)
    {
        ops.push_back(4);
        put_uleb(ops, f);
        return *this;
    }
    Program& end(uint64_t pc_delta)
    {
        ops.push_back(2);
        put_uleb(ops, pc_delta);
        ops.insert(ops.end(), {0, 1, 1});
        return *this;
    }
};

struct FileEntry {
    std::string name;
    uint64_t dir;
};

// One DWARF 4 line-number unit.
Bytes line_unit(const std::vector<std::string>& dirs, const std::vector<FileEntry>& files, const Program& p)
{
    Bytes header{1, 1, 1, static_cast<uint8_t>(-5), 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for (const std::string& d : dirs)
        put_str(header, d);
    header.push_back(0);
    for (const FileEntry& f : files) {
        put_str(header, f.name);
        put_uleb(header, f.dir);
        header.insert(header.end(), {0, 0});
    }
    header.push_back(0);
    Bytes unit;
    put_le(unit, 4, 2); // version
    put_le(unit, header.size(), 4);
    unit.insert(unit.end(), header.begin(), header.end());
    unit.insert(unit.end(), p.ops.begin(), p.ops.end());
    Bytes out;
    put_le(out, unit.size(), 4);
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

struct Case {
    uint64_t addr;
    bool found;
    int32_t line;
    const char* source;
};

TEST(LineRules, RowSearchAndSourceNames)
{
    // Unit A: three sequences out of address order.
    Bytes section = line_unit({"src", "inc/"}, {{"a.cpp", 1}, {"b.cpp", 2}, {"c.cpp", 0}},
                              Program{}
                                  .address(0x2000)
                                  .row(9, 0)
                                  .row(1, 4)
                                  .end(4) // 0x2000-0x2008
                                  .file(2)
                                  .address(0x1000)
                                  .row(19, 0)
                                  .row(1, 0x10)
                                  .end(0x10) // 0x1000-0x1020
                                  .file(3)
                                  .address(0x3000)
                                  .row(29, 0)
                                  .row(1, 8)
                                  .end(8)); // 0x3000-0x3010
    // Unit B: a file index that names no entry.
    const Bytes b = line_unit({}, {{"d.cpp", 0}}, Program{}.file(9).address(0x4000).row(39, 0).end(4));
    section.insert(section.end(), b.begin(), b.end());

    const Case cases[] = {
        {0x2004, true, 10, "src/a.cpp"},                                       // last row strictly below
        {0x2005, true, 11, "src/a.cpp"},      {0x2008, true, 11, "src/a.cpp"}, // the end of the sequence is reached
        {0x2000, true, 0, "(Unknown file)"}, // first row at the address, start of the unit
        {0x1010, true, 20, "inc/b.cpp"},     // the sequence at 0x2000 is passed over
        {0x3000, true, 21, "inc/b.cpp"},     // first row at the address: the row before it
        {0x3004, true, 30, "c.cpp"},         // directory 0: the name alone
        {0x3010, true, 31, "c.cpp"},         // the unit's highest address
        {0x1000, true, 0, "(Unknown file)"}, // its lowest: no row of the unit before it
        {0x4002, true, 40, "(Unknown file)"}, {0x0FFF, false, 0, ""},          {0x5000, false, 0, ""},
    };
    rtl::DwarfSections s;
    s.line = section;
    // Each lookup alone, then all as the lookups of one report in both
    // orders: what the units passed over taught the later ones changes no
    // answer.
    std::vector<Case> order(std::begin(cases), std::end(cases));
    for (int pass = 0; pass < 3; ++pass) {
        rtl::LineUnits units;
        if (pass == 2)
            std::reverse(order.begin(), order.end());
        for (const Case& c : order) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", address 0x" << std::hex << c.addr);
            rtl::ShortString source{};
            int32_t line = -1;
            ASSERT_EQ(line_of(s, c.addr, source, line, pass == 0 ? nullptr : &units), c.found);
            if (c.found) {
                EXPECT_EQ(line, c.line);
                EXPECT_EQ(std::string(source.view()), c.source);
            }
        }
        rtl::clear_line_units(units);
    }
}

// Line programs that never end or loop on themselves still come to an end.
TEST(LineRules, DamagedHeadersGiveNoAnswer)
{
    Bytes unit = line_unit({"d"}, {{"e.cpp", 1}}, Program{}.address(0x100).row(1, 0).row(1, 4).end(4));
    rtl::DwarfSections s;
    rtl::ShortString source{};
    int32_t line = 0;
    Bytes zero_range = unit;
    zero_range[4 + 2 + 4 + 4] = 0; // line_range 0: special opcodes cannot be decoded
    s.line = zero_range;
    EXPECT_FALSE(line_of(s, 0x102, source, line));
    Bytes long_header = unit;
    long_header[4 + 2] = 0xFF; // header length past the end of the unit
    s.line = long_header;
    EXPECT_FALSE(line_of(s, 0x102, source, line));
    Bytes cut(unit.begin(), unit.end() - 5); // unit length past the end of the section
    s.line = cut;
    EXPECT_FALSE(line_of(s, 0x102, source, line));
    s.line = unit;
    EXPECT_TRUE(line_of(s, 0x102, source, line));
    EXPECT_EQ(std::string(source.view()), "d/e.cpp");
}

// A DWARF 4 unit of .debug_info whose unit entry names the line program at
// `stmt_list` and, when `size` is not 0, gives the code range [low,
// low + size); with the abbreviations of kUnitAbbrevs.
Bytes info_unit(uint32_t stmt_list, uint64_t low, uint64_t size)
{
    Bytes body;
    put_le(body, 4, 2); // version
    put_le(body, 0, 4); // abbreviation offset
    body.push_back(8);  // address size
    body.push_back(size != 0 ? 1 : 2);
    put_le(body, stmt_list, 4);
    if (size != 0) {
        put_le(body, low, 8);
        put_le(body, size, 8);
    }
    Bytes out;
    put_le(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// 1: a unit entry with DW_AT_stmt_list, DW_AT_low_pc and DW_AT_high_pc (a
// length); 2: with DW_AT_stmt_list alone.
const Bytes kUnitAbbrevs{1, 0x11, 0, 0x10, 0x17, 0x11, 0x01, 0x12, 0x07, 0, 0, 2, 0x11, 0, 0x10, 0x17, 0, 0, 0};

// The units' index passes over a program only when every unit naming it
// gives code ranges without the address: the answers stay the scan's, the
// end of a sequence at the address included.
TEST(LineRules, UnitsIndexKeepsTheScansAnswers)
{
    Bytes line;
    std::vector<uint32_t> offsets;
    const auto add = [&](const char* file, uint64_t address) {
        offsets.push_back(static_cast<uint32_t>(line.size()));
        const Bytes unit = line_unit({}, {{file, 0}}, Program{}.address(address).row(0, 0).row(1, 8).end(8));
        line.insert(line.end(), unit.begin(), unit.end());
    };
    add("a.cpp", 0x1000); // rows at 0x1000 and 0x1008, the end at 0x1010
    add("b.cpp", 0x1010); // begins where a.cpp's sequence ends
    add("c.cpp", 0x3000); // its unit gives no code range
    add("d.cpp", 0x4000); // no unit names it
    Bytes info;
    for (const Bytes& u :
         {info_unit(offsets[0], 0x1000, 0x10), info_unit(offsets[1], 0x1010, 0x10), info_unit(offsets[2], 0, 0)})
        info.insert(info.end(), u.begin(), u.end());
    rtl::DwarfSections s;
    s.line = line;
    s.info = info;
    s.abbrev = kUnitAbbrevs;
    rtl::begin_work_budget();
    rtl::grant_work(1 << 20);
    rtl::UnitIndex index;
    rtl::build_unit_index(s, index);
    ASSERT_TRUE(index.usable);
    const Case cases[] = {
        {0x1008, true, 1, "a.cpp"}, {0x1010, true, 2, "a.cpp"}, // a.cpp's end answers before b.cpp begins
        {0x1018, true, 1, "b.cpp"}, {0x3004, true, 1, "c.cpp"}, {0x4004, true, 1, "d.cpp"},
        {0x2000, false, 0, ""},     {0x0FFF, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << c.addr);
        rtl::ShortString source{};
        int32_t line_number = -1;
        ASSERT_EQ(line_of(s, c.addr, source, line_number), c.found);
        const uint64_t scan_work = rtl::work_budget.spent();
        rtl::ShortString indexed{};
        int32_t indexed_line = -1;
        rtl::begin_work_budget();
        rtl::grant_work(1 << 20);
        ASSERT_EQ(rtl::find_line(s, c.addr, indexed, indexed_line, nullptr, &index), c.found);
        if (c.found) {
            EXPECT_EQ(line_number, c.line);
            EXPECT_EQ(std::string(source.view()), c.source);
            EXPECT_EQ(indexed_line, c.line);
            EXPECT_EQ(std::string(indexed.view()), c.source);
        }
        // The programs of a.cpp and b.cpp are passed over for c.cpp's and
        // d.cpp's addresses.
        if (c.addr >= 0x3000) {
            EXPECT_LT(rtl::work_budget.spent(), scan_work);
        }
    }
    rtl::clear_unit_index(index);
}

// A file of more units than the index takes is searched as without it: its
// tables are not made, and its lines are still found.
TEST(LineRules, UnitsPastTheIndexLimitAreScanned)
{
    const Bytes line = line_unit({}, {{"a.cpp", 0}}, Program{}.address(0x1000).row(0, 0).row(1, 8).end(8));
    const Bytes unit = info_unit(0, 0x1000, 0x10);
    Bytes info;
    info.reserve(unit.size() * (rtl::kMaxIndexedUnits + 1));
    for (uint64_t i = 0; i <= rtl::kMaxIndexedUnits; ++i)
        info.insert(info.end(), unit.begin(), unit.end());
    rtl::DwarfSections s;
    s.line = line;
    s.info = info;
    s.abbrev = kUnitAbbrevs;
    rtl::begin_work_budget();
    rtl::grant_work(uint64_t{1} << 30);
    rtl::UnitIndex index;
    rtl::build_unit_index(s, index);
    EXPECT_FALSE(index.usable);
    EXPECT_EQ(index.units, nullptr);
    rtl::ShortString source{};
    int32_t line_number = 0;
    EXPECT_TRUE(rtl::find_line(s, 0x1008, source, line_number, nullptr, &index));
    EXPECT_EQ(line_number, 1);
    rtl::clear_unit_index(index);
}

} // namespace
