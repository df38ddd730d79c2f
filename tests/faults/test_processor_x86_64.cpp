// The status-flag order of the fault code table: the run-time error of a
// floating-point fault whose kind the kernel does not tell.
#include <gtest/gtest.h>

#include <consolert/platform/linux/fault_table.h>

namespace {

TEST(StatusFlags, FirstSetFlagInTableOrderDecides)
{
    struct Case {
        uint32_t mxcsr;
        uint16_t code;
    };
    const Case cases[] = {
        {0x1900, 255},        // no flag
        {0x1F80, 255},        // control bits only
        {0x1900 | 0x01, 207}, // invalid
        {0x1900 | 0x02, 206}, // denormal
        {0x1900 | 0x04, 208}, // zero divide
        {0x1900 | 0x08, 205}, // overflow
        {0x1900 | 0x10, 206}, // underflow
        {0x1900 | 0x20, 207}, // precision
        {0x1900 | 0x21, 207}, // invalid before precision
        {0x1900 | 0x06, 206}, // denormal before zero divide
        {0x1900 | 0x2C, 208}, // zero divide before overflow and precision
        {0x1900 | 0x38, 205}, // overflow before underflow and precision
        {0x1900 | 0x30, 206}, // underflow before precision
    };
    for (const Case& c : cases)
        EXPECT_EQ(rtl::code_from_status_flags(c.mxcsr), c.code) << std::hex << c.mxcsr;
}

} // namespace
