// The form of the full backtrace line.
#include <gtest/gtest.h>

#include <string>

#include <consolert/lineinfo/lineinfo.h>
#include <consolert/lineinfo/lineinfo_detail.h>

namespace {

// Checks the text of a backtrace line, first by handing ready-made lookup results straight to the
// formatter, then by a real lookup that finds nothing. The formatter cases need no set-up; the
// last test brackets its lookups with the line-information start-up and shutdown calls.
rtl::ShortString shortstr(std::string_view text)
{
    rtl::ShortString s{};
    rtl::assign(s, text);
    return s;
}

// One set of formatter inputs and the exact line due; the address is the same for each row, so it
// is not a field.
struct LineCase {
    bool looked_up;
    const char* func;
    const char* source;
    int32_t line;
    const char* expected;
};

TEST(BacktraceLine, PiecesAppearWhereFound)
{
    // A failed lookup discards routine, source and line, even when they are filled in. An empty
    // source drops the line number too (12 vanishes), and only 0 suppresses the number: -3 is
    // printed.
    const LineCase cases[] = {
        {true, "Saisie", "nomalo/utableau.cpp", 26, "  $00000000004011A0  Saisie,  line 26 of nomalo/utableau.cpp"},
        {true, "", "nomalo/utableau.cpp", 26, "  $00000000004011A0 line 26 of nomalo/utableau.cpp"},
        {true, "main", "", 0, "  $00000000004011A0  main"},
        {true, "main", "", 12, "  $00000000004011A0  main"},
        // Line 0 with a routine and a source: the comma meets " of ".
        {true, "main", "nomalo/nomalo.cpp", 0, "  $00000000004011A0  main,  of nomalo/nomalo.cpp"},
        {true, "", "(Unknown file)", 0, "  $00000000004011A0 of (Unknown file)"},
        {true, "", "", 0, "  $00000000004011A0"},
        {false, "main", "nomalo/nomalo.cpp", 7, "  $00000000004011A0"},
        {true, "f", "a.cpp", -3, "  $00000000004011A0  f,  line -3 of a.cpp"},
        {true, "f", "a.cpp", 2147483647, "  $00000000004011A0  f,  line 2147483647 of a.cpp"},
    };
    for (const LineCase& c : cases) {
        const rtl::ShortString s =
            rtl::format_backtrace_line(0x4011A0, c.looked_up, shortstr(c.func), shortstr(c.source), c.line);
        EXPECT_EQ(std::string(s.view()), c.expected);
    }
}

TEST(BacktraceLine, CutAt255Bytes)
{
    const std::string name(200, 'n');
    const std::string file(200, 'f');
    const rtl::ShortString s = rtl::format_backtrace_line(~uint64_t{0}, true, shortstr(name), shortstr(file), 1);
    // The text before the file name takes 21 + 200 + 13 = 234 bytes, so 21 of the 200 file letters
    // survive the cut.
    const std::string expected = "  $FFFFFFFFFFFFFFFF  " + name + ",  line 1 of " + file;
    EXPECT_EQ(std::string(s.view()), expected.substr(0, 255));
}

// An address in no loaded image gives the address alone.
TEST(BacktraceLine, AddressInNoImageIsAddressOnly)
{
    rtl::lineinfo_init();
    rtl::ShortString func{}, source{};
    int32_t line = 5;
    EXPECT_FALSE(rtl::GetLineInfo(0x10, func, source, line));
    EXPECT_EQ(std::string(rtl::DwarfBacktraceStr(0x10).view()), "  $0000000000000010");
    rtl::lineinfo_finalize();
}

} // namespace
