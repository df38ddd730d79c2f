// Damaged debug files: each gives a failed lookup or less information,
// never a crash, a hang or a read out of bounds (the sanitizer build checks
// the last).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "compression_support.h"
#include "elf_fixture.h"
#include "tool_output.h"
#include <consolert/lineinfo/lineinfo_detail.h>

namespace {

using lineinfo_test::Bytes;
using lineinfo_test::get;
using lineinfo_test::locate;
using lineinfo_test::SectionPlace;

std::string sample_path(const char* name) { return std::string(LINEINFO_SAMPLE_DIR) + "/" + name; }

Bytes read_file(const std::string& path) { return lineinfo_test::read_bytes(path); }

void write_file(const std::string& path, const Bytes& bytes) { lineinfo_test::write_bytes(path, bytes); }

struct Outcome {
    bool ok = false;
    std::string func;
    std::string source;
    int32_t line = 0;
};

class Corrupt : public testing::Test {
protected:
    void SetUp() override
    {
        original = read_file(sample_path("sample_gcc_dwarf5"));
        ASSERT_GT(original.size(), 1000u);
        lineinfo_test::Symbol sym;
        ASSERT_TRUE(lineinfo_test::find_symbol(sample_path("sample_gcc_dwarf5"), "_Z6Saisiei", sym));
        probe = sym.address + sym.size / 2;
        dir = testing::TempDir() + "lineinfo_corrupt_" + std::to_string(getpid());
        std::filesystem::create_directories(dir);
        damaged = dir + "/damaged";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Outcome look_up(const Bytes& file, uint64_t addr = 0)
    {
        write_file(damaged, file);
        rtl::ShortString func{}, source{};
        Outcome o;
        o.ok = rtl::lookup_in_file(damaged.c_str(), addr != 0 ? addr : probe, func, source, o.line);
        o.func = func.view();
        o.source = source.view();
        return o;
    }

    Bytes original;
    uint64_t probe = 0;
    std::string dir;
    std::string damaged;
};

TEST_F(Corrupt, IntactCopyIsFound)
{
    const Outcome o = look_up(original);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.func, "Saisie");
    EXPECT_EQ(o.source, "tests/lineinfo/sample.cpp");
    EXPECT_GT(o.line, 0);
}

// Every inlined routine of the first unit made its own abstract origin: the
// names are followed a few links and given up, each lookup of Lecture ends
// with the line, the routine it was inlined into and the callers' lines.
TEST_F(Corrupt, InlinedRoutineThatIsItsOwnOriginEndsItsChain)
{
    SectionPlace info;
    ASSERT_TRUE(locate(original, ".debug_info", info));
    const uint32_t first_unit_end = get<uint32_t>(original, info.offset) + 4;
    std::istringstream dump(lineinfo_test::run_command(std::string(READELF_PATH) + " --debug-dump=info '" +
                                                       sample_path("sample_gcc_dwarf5") + "'"));
    Bytes file = original;
    int patched = 0;
    uint64_t entry = 0;
    for (std::string line; std::getline(dump, line);) {
        const size_t tag = line.find("(DW_TAG_inlined_subroutine)");
        if (tag != std::string::npos) {
            entry = std::stoull(line.substr(line.find("><") + 2), nullptr, 16);
            continue;
        }
        const size_t origin = line.find("DW_AT_abstract_origin: <0x");
        if (origin == std::string::npos || entry == 0 || entry >= first_unit_end)
            continue;
        const uint64_t at = std::stoull(line.substr(line.find('<') + 1), nullptr, 16);
        const auto self = static_cast<uint32_t>(entry); // DW_FORM_ref4, from the unit at offset 0
        std::memcpy(&file[info.offset + at], &self, 4);
        ++patched;
        entry = 0;
    }
    ASSERT_GE(patched, 4);
    lineinfo_test::Symbol sym;
    ASSERT_TRUE(lineinfo_test::find_symbol(sample_path("sample_gcc_dwarf5"), "_Z7Lecturei", sym));
    write_file(damaged, file);
    int inlined = 0;
    for (uint64_t a = sym.address + 1; a < sym.address + sym.size; ++a) {
        rtl::ShortString func{}, source{};
        int32_t line = 0;
        rtl::InlineCallers callers;
        ASSERT_TRUE(rtl::lookup_in_file(damaged.c_str(), a, func, source, line, nullptr, &callers));
        EXPECT_GT(line, 0);
        if (callers.count == 0)
            continue;
        ++inlined;
        EXPECT_EQ(func.length, 0) << func.view();
        EXPECT_EQ(std::string(callers.levels[callers.count - 1].func.view()), "Lecture");
        EXPECT_GT(callers.levels[callers.count - 1].line, 0);
    }
    EXPECT_GT(inlined, 0);
}

// The section table lies at the end of the file: every cut loses it.
TEST_F(Corrupt, TruncatedFileFails)
{
    for (size_t length = 0; length < original.size(); length += 1 + length / 3) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(look_up(Bytes(original.begin(), original.begin() + static_cast<long>(length))).ok);
    }
    EXPECT_FALSE(look_up(Bytes(original.begin(), original.end() - 1)).ok);
}

TEST_F(Corrupt, MissingRequiredSectionFails)
{
    for (const char* name : {".debug_line", ".debug_info", ".debug_abbrev", ".debug_aranges"}) {
        SCOPED_TRACE(name);
        Bytes b = original;
        SectionPlace p;
        ASSERT_TRUE(locate(b, name, p));
        b[p.name_at + std::strlen(name) - 1] ^= 0x20; // renamed
        EXPECT_FALSE(look_up(b).ok);
    }
}

// A zeroed section loses what it carries and nothing else.
TEST_F(Corrupt, ZeroedSectionLosesItsPart)
{
    struct Case {
        const char* section;
        bool keeps_line;
        bool keeps_routine;
    };
    for (const Case c :
         {Case{".debug_line", false, true}, Case{".debug_info", true, false}, Case{".debug_abbrev", true, false},
          Case{".debug_aranges", true, true}, Case{".debug_str", true, false}, Case{".debug_line_str", true, true}}) {
        SCOPED_TRACE(c.section);
        Bytes b = original;
        SectionPlace p;
        ASSERT_TRUE(locate(b, c.section, p));
        std::memset(b.data() + p.offset, 0, p.size);
        const Outcome o = look_up(b);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.line != 0, c.keeps_line);
        EXPECT_EQ(o.func == "Saisie", c.keeps_routine);
    }
}

// Random damage to the debug sections, and sections filled with bytes that
// make endless LEB128 runs and huge lengths.
TEST_F(Corrupt, GarbledSectionsDoNotCrash)
{
    std::mt19937 rng(12345);
    const char* sections[] = {".debug_line", ".debug_info",     ".debug_abbrev",  ".debug_aranges",
                              ".debug_str",  ".debug_line_str", ".debug_rnglists"};
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes b = original;
        SectionPlace p;
        ASSERT_TRUE(locate(b, sections[round % std::size(sections)], p));
        ASSERT_GT(p.size, 0u);
        const int flips = 1 + static_cast<int>(rng() % 24);
        for (int i = 0; i < flips; ++i)
            b[p.offset + rng() % p.size] = static_cast<uint8_t>(rng());
        const Outcome o = look_up(b, probe - 8 + rng() % 16);
        found += o.ok;
    }
    EXPECT_EQ(found, 400); // the sections are still there, whatever they say
    for (const char* name : sections) {
        for (const uint8_t fill : {uint8_t{0xFF}, uint8_t{0x80}}) {
            Bytes b = original;
            SectionPlace p;
            ASSERT_TRUE(locate(b, name, p));
            std::memset(b.data() + p.offset, fill, p.size);
            EXPECT_TRUE(look_up(b).ok);
        }
    }
}

// Control bytes in a routine or a file name would break the report line
// (a CR LF in a name writes a line of the file's choosing): each is shown as
// '?'.
TEST_F(Corrupt, ControlBytesInNamesBecomeQuestionMarks)
{
    Bytes b = original;
    for (const char* section : {".debug_str", ".debug_line_str"}) {
        SectionPlace p;
        ASSERT_TRUE(locate(b, section, p));
        for (const std::string name : {"Saisie", "sample.cpp"}) {
            const auto begin = b.begin() + static_cast<long>(p.offset);
            const auto end = begin + static_cast<long>(p.size);
            // Every string of the section that ends with the name (the
            // linker keeps one copy of a string that ends another).
            for (auto at = std::search(begin, end, name.begin(), name.end()); at != end;
                 at = std::search(at + 1, end, name.begin(), name.end())) {
                if (at[static_cast<long>(name.size())] != 0)
                    continue;
                at[2] = '\r';
                at[3] = '\n';
                at[4] = 0x7F;
            }
        }
    }
    const Outcome o = look_up(b);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.func, "Sa???e");
    EXPECT_EQ(o.source, "tests/lineinfo/sa???e.cpp");
}

// A section that claims to reach past the end of the file is not read.
TEST_F(Corrupt, SectionPastEndOfFileFails)
{
    Bytes b = original;
    const auto shoff = get<uint64_t>(b, 40);
    const auto shnum = get<uint16_t>(b, 60);
    SectionPlace info;
    ASSERT_TRUE(locate(b, ".debug_info", info));
    for (size_t i = 0; i < shnum; ++i) {
        const size_t h = shoff + 64 * i;
        if (get<uint64_t>(b, h + 24) == info.offset && get<uint64_t>(b, h + 32) == info.size) {
            const uint64_t huge = b.size();
            std::memcpy(b.data() + h + 32, &huge, sizeof huge);
        }
    }
    EXPECT_FALSE(look_up(b).ok);
}

// The stripped program names its debug file with a CRC: a debug file that
// does not match it is not used, and the stripped file alone has no lines.
TEST_F(Corrupt, DebuglinkToFileWithWrongCrcFails)
{
    const Bytes stripped = read_file(sample_path("sample_gcc_dwarf5_stripped"));
    Bytes debug = read_file(sample_path("sample_gcc_dwarf5.debug"));
    ASSERT_FALSE(stripped.empty());
    ASSERT_FALSE(debug.empty());
    const std::string program = dir + "/program";
    write_file(program, stripped);
    const auto look = [&] {
        rtl::ShortString func{}, source{};
        int32_t line = 0;
        return rtl::lookup_in_file(program.c_str(), probe, func, source, line);
    };
    EXPECT_FALSE(look()); // no debug file at all

    write_file(dir + "/sample_gcc_dwarf5.debug", debug);
    EXPECT_TRUE(look()); // found beside the program, CRC right

    debug[debug.size() / 2] ^= 1;
    write_file(dir + "/sample_gcc_dwarf5.debug", debug);
    EXPECT_FALSE(look());
}

// A compressed section that is damaged, or whose header announces another
// size or an unknown method, makes the file unusable: no lines, and nothing
// allocated for a size the data cannot give.
TEST_F(Corrupt, DamagedCompressedSectionFails)
{
    std::vector<const char*> kinds;
#ifdef LINEINFO_SAMPLE_ZLIB
    kinds.push_back("sample_gcc_dwarf5_zlib");
#endif
#ifdef LINEINFO_SAMPLE_ZSTD
    kinds.push_back("sample_gcc_dwarf5_zstd");
#endif
    for (const char* kind : kinds) {
        if (const std::string reason = lineinfo_test::unreadable_compression(kind); !reason.empty())
            GTEST_SKIP() << reason;
        const Bytes compressed = read_file(sample_path(kind));
        ASSERT_TRUE(look_up(compressed).ok) << kind;
        for (const char* section : {".debug_info", ".debug_str"}) {
            SCOPED_TRACE(testing::Message() << kind << " " << section);
            SectionPlace p;
            ASSERT_TRUE(locate(compressed, section, p));
            ASSERT_GT(p.size, 40u);
            const size_t chdr = p.offset; // ch_type, ch_reserved, ch_size, ch_addralign
            const auto size = get<uint64_t>(compressed, chdr + 8);
            const auto set_u32 = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, sizeof v); };
            const auto set_u64 = [](Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, sizeof v); };
            // A byte in the middle of the stream: zlib's checksum finds it;
            // a zstd frame written without one inflates to other bytes of
            // the same size, which are then damaged DWARF.
            Bytes flipped = compressed;
            flipped[chdr + 24 + (p.size - 24) / 2] ^= 0x55;
            const bool flipped_ok = look_up(flipped).ok;
            if (std::string(kind).ends_with("zlib")) {
                EXPECT_FALSE(flipped_ok);
            }
            for (int damage = 0; damage < 6; ++damage) {
                SCOPED_TRACE(damage);
                Bytes b = compressed;
                switch (damage) {
                case 0: b[chdr + 24] ^= 0xFF; break; // the stream's header
                case 1: set_u64(b, chdr + 8, size + 1); break;
                case 2: set_u64(b, chdr + 8, size - 1); break;
                case 3: set_u64(b, chdr + 8, uint64_t{1} << 40); break;
                case 4: set_u64(b, chdr + 8, (p.size - 24) * 2000); break; // more than the format can give
                case 5: set_u32(b, chdr, 99); break;                       // no such method
                }
                EXPECT_FALSE(look_up(b).ok);
            }
        }
    }
}

TEST_F(Corrupt, NotAnElfFileFails)
{
    EXPECT_FALSE(look_up(Bytes(4096, 0)).ok);
    Bytes b = original;
    b[4] = 1; // 32-bit class
    EXPECT_FALSE(look_up(b).ok);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    EXPECT_FALSE(rtl::lookup_in_file((dir + "/no such file").c_str(), probe, func, source, line));
}

} // namespace
