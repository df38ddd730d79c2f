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

// A name may hold anything its file holds: what a terminal would act on
// (controls, bidirectional controls) and what is no UTF-8 becomes '?', one
// per character or per stray byte; printable UTF-8 stays.
TEST(BacktraceLine, NamesShowOnlyPrintableUtf8)
{
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"Entr\xC3\xA9\x65_\xE2\x82\xAC_\xF0\x9F\x98\x80", "Entr\xC3\xA9\x65_\xE2\x82\xAC_\xF0\x9F\x98\x80"},
        {"a\tb\x1B[2Jc\x7F", "a?b?[2Jc?"},
        {"csi\xC2\x9B\x33\x31m nel\xC2\x85 nbsp\xC2\xA0", "csi?31m nel? nbsp\xC2\xA0"},
        {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9|\xE2\x80\xA9\xE2\x81\xAA", "????|\xE2\x80\xA9\xE2\x81\xAA"},
        {"lone\x80 cut\xC3 over\xC0\xAF sur\xED\xA0\x80 big\xF4\x90\x80\x80 ff\xFF",
         "lone? cut? over?? sur??? big???? ff?"},
    };
    for (const auto& c : cases) {
        const rtl::ShortString s = rtl::format_backtrace_line(1, true, shortstr(c.name), shortstr(c.name), 2);
        EXPECT_EQ(std::string(s.view()), std::string("  $0000000000000001  ") + c.shown + ",  line 2 of " + c.shown);
    }
}

// A character that the 255th byte would cut leaves '?' in its room.
TEST(BacktraceLine, CutKeepsWholeCharacters)
{
    const std::string euros = "\xE2\x82\xAC\xE2\x82\xAC";
    // "  $", 16 digits and " of " take 23 bytes; then 227 to 230 bytes of
    // the file's name leave 5 to 2 bytes for the two euro signs.
    const struct {
        size_t name_bytes;
        const char* tail;
    } cases[] = {{227, "\xE2\x82\xAC??"}, {228, "\xE2\x82\xAC?"}, {229, "\xE2\x82\xAC"}, {230, "??"}};
    for (const auto& c : cases) {
        const std::string name(c.name_bytes, 'f');
        const rtl::ShortString s = rtl::format_backtrace_line(1, true, shortstr(""), shortstr(name + euros), 0);
        EXPECT_EQ(std::string(s.view()), "  $0000000000000001 of " + name + c.tail) << c.name_bytes;
    }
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
