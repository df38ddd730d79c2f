// The tables by which Windows' numbers become run-time error codes: plain
// functions of numbers, checked in both builds.
#include <gtest/gtest.h>

#include <vector>

#include <consolert/os/windows/console_codes.h>
#include <consolert/os/windows/fault_table.h>
#include <consolert/platform/processor.h>

namespace {

using rtl::windows::read_refusal;

TEST(ReadRefusal, BrokenPipeEndsTheInputAndEveryOtherErrorIsRemapped)
{
    EXPECT_TRUE(read_refusal(109).end_of_input);
    struct Row {
        uint32_t error;
        uint16_t code;
    };
    std::vector<Row> rows = {
        {32, 5},        // ERROR_SHARING_VIOLATION
        {112, 101},     // ERROR_DISK_FULL
        {145, 5},       // ERROR_DIR_NOT_EMPTY
        {183, 5},       // ERROR_ALREADY_EXISTS
        {206, 3},       // ERROR_FILENAME_EXCED_RANGE
        {0, 0},         // the numbers around the table's rows keep theirs
        {1, 1},         // ERROR_INVALID_FUNCTION
        {5, 5},         // ERROR_ACCESS_DENIED
        {6, 6},         // ERROR_INVALID_HANDLE
        {18, 18},       // below the range
        {33, 33},       // above the range
        {108, 108},     // around ERROR_BROKEN_PIPE
        {110, 110},     //
        {111, 111},     // around ERROR_DISK_FULL
        {113, 113},     //
        {232, 232},     // ERROR_NO_DATA
        {233, 233},     // ERROR_PIPE_NOT_CONNECTED
        {998, 998},     // ERROR_NOACCESS
        {0x10006, 6},   // only the low 16 bits
        {0x1006D, 109}, // 109 in the low bits is no broken pipe
        {0xFFFFFFFF, 0xFFFF},
    };
    for (uint32_t e = 19; e <= 31; ++e) // ERROR_WRITE_PROTECT to ERROR_GEN_FAILURE
        rows.push_back({e, static_cast<uint16_t>(e + 131)});
    for (const Row& r : rows) {
        EXPECT_FALSE(read_refusal(r.error).end_of_input) << r.error;
        EXPECT_EQ(read_refusal(r.error).code, r.code) << r.error;
    }
}

TEST(FaultTable, EveryRowWithItsCodeAndReset)
{
    struct Row {
        uint32_t exception;
        uint16_t code;
        bool reset;
    };
    const Row rows[] = {
        {0xC0000005, 216, false},
        {0xC000001D, 216, true},
        {0xC000008C, 201, false},
        {0xC000008D, 206, true},
        {0xC000008E, 208, true},
        {0xC000008F, 207, true},
        {0xC0000090, 207, true},
        {0xC0000091, 205, true},
        {0xC0000092, 207, true},
        {0xC0000093, 206, true},
        {0xC0000094, 200, false},
        {0xC0000095, 215, false},
        {0xC0000096, 218, false},
        {0xC00000FD, 202, false},
        {0xC000013A, 217, false},
        // Any other code.
        {0x80000003, 255, false},
        {0xC0000006, 255, false},
        {0xC00002B6, 255, false},
        {0, 255, false},
    };
    for (const Row& r : rows) {
        // The status flags count only for the multiple-fault codes.
        for (const uint64_t word : {uint64_t{0x1900}, uint64_t{0x193F}}) {
            const rtl::processor::FpSettings settings{{word, word}};
            const rtl::FaultKind kind = rtl::windows::exception_fault_kind(r.exception);
            EXPECT_EQ(rtl::fault_error_code(kind, rtl::processor::status_flags(settings)), r.code)
                << std::hex << r.exception << " " << word;
            EXPECT_EQ(rtl::fault_resets_fpu(kind), r.reset) << std::hex << r.exception;
        }
    }
}

// The multiple-fault codes take their run-time error from the status flags
// of the saved settings (their order: test_processor_<processor>.cpp), and
// reset the settings.
TEST(FaultTable, MultipleFaultCodesTakeTheirCodeFromTheStatusFlags)
{
    struct Flags {
        uint64_t word;
        uint16_t code;
    };
    // The settings that SysResetFPU loads (0x1900, 0x1332) have no flag set.
    const Flags flags[] = {{0, 255}, {0x193F, 207}, {0x1924, 208}, {0x1F80, 255}, {0x1900, 255}};
    for (const uint32_t code : {0xC00002B4u, 0xC00002B5u}) {
        const rtl::FaultKind kind = rtl::windows::exception_fault_kind(code);
        for (const Flags& f : flags)
            EXPECT_EQ(rtl::fault_error_code(kind, rtl::processor::status_flags({{f.word, 0x1332}})), f.code)
                << std::hex << code << " " << f.word;
        EXPECT_TRUE(rtl::fault_resets_fpu(kind));
    }
}

TEST(FaultTable, CxxExceptionsAreNoFaults)
{
    for (const uint32_t code : {0x20474343u, 0x21474343u, 0x22474343u})
        EXPECT_TRUE(rtl::windows::is_cxx_exception(code)) << std::hex << code;
    for (const uint32_t code : {0xC0000005u, 0x23474343u, 0x20474344u, 0xE06D7363u})
        EXPECT_FALSE(rtl::windows::is_cxx_exception(code)) << std::hex << code;
}

TEST(ConsoleCodePages, ThoseThatCountCharacters)
{
    for (const uint32_t cp : {1200u, 1201u, 12000u, 12001u, 65000u, 65001u})
        EXPECT_TRUE(rtl::windows::code_page_counts_characters(cp)) << cp;
    for (const uint32_t cp : {0u, 437u, 850u, 1252u, 1199u, 1202u, 12002u, 20127u, 65002u, 28591u})
        EXPECT_FALSE(rtl::windows::code_page_counts_characters(cp)) << cp;
}

} // namespace
