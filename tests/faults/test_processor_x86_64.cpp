// What the fault handler asks of an x86-64 processor: the status flags of
// the SSE register, read in the fault code table's order (the run-time
// error of a floating-point fault whose kind the system does not tell),
// and the prefetch test's decision.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <consolert/arch/x86_64/fpu.h>
#include <consolert/fault/fault_record.h>
#include <consolert/platform/processor.h>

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
        {0x1900 | 0x3F, 207}, // invalid first
        {0x1900 | 0x21, 207}, // invalid before precision
        {0x1900 | 0x3E, 206}, // denormal first of the other five
        {0x1900 | 0x06, 206}, // denormal before zero divide
        {0x1900 | 0x2C, 208}, // zero divide before overflow and precision
        {0x1900 | 0x38, 205}, // overflow before underflow and precision
        {0x1900 | 0x30, 206}, // underflow before precision
    };
    for (const Case& c : cases) {
        // The x87 control word takes no part.
        const rtl::processor::FpSettings settings = rtl::processor::fp_settings(c.mxcsr, 0x133F);
        EXPECT_EQ(rtl::fault_error_code(rtl::FaultKind::float_by_status_flags, rtl::processor::status_flags(settings)),
                  c.code)
            << std::hex << c.mxcsr;
    }
}

// 16 bytes as read at a fault address: `prefix` bytes, then `rest`, then
// int3 filler.
struct Bytes {
    uint8_t b[rtl::processor::kPrefetchTestBytes];
};

Bytes bytes(std::vector<uint8_t> prefix, std::vector<uint8_t> rest)
{
    Bytes out;
    std::memset(out.b, 0xCC, sizeof out.b);
    prefix.insert(prefix.end(), rest.begin(), rest.end());
    for (size_t i = 0; i < prefix.size() && i < sizeof out.b; ++i)
        out.b[i] = prefix[i];
    return out;
}

TEST(PrefetchTest, PrefetchAfterAtMost14Prefixes)
{
    const std::vector<uint8_t> prefixes = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
    EXPECT_TRUE(rtl::processor::is_prefetch_instruction(bytes({}, {0x0F, 0x18, 0x08}).b));
    EXPECT_TRUE(rtl::processor::is_prefetch_instruction(bytes({}, {0x0F, 0x0D, 0x08}).b));
    for (const uint8_t p : prefixes)
        EXPECT_TRUE(rtl::processor::is_prefetch_instruction(bytes({p}, {0x0F, 0x18, 0x00}).b)) << int{p};
    EXPECT_TRUE(rtl::processor::is_prefetch_instruction(bytes(std::vector<uint8_t>(14, 0x66), {0x0F, 0x0D}).b));
    EXPECT_FALSE(rtl::processor::is_prefetch_instruction(bytes(std::vector<uint8_t>(15, 0x66), {0x0F}).b));
    EXPECT_FALSE(rtl::processor::is_prefetch_instruction(bytes(std::vector<uint8_t>(16, 0x66), {}).b));
    // Not prefetches: another opcode, a REX prefix (not in the list), a
    // lone 0F.
    EXPECT_FALSE(rtl::processor::is_prefetch_instruction(bytes({}, {0x0F, 0x1F, 0x00}).b));
    EXPECT_FALSE(rtl::processor::is_prefetch_instruction(bytes({}, {0x0F, 0x0B}).b));
    EXPECT_FALSE(rtl::processor::is_prefetch_instruction(bytes({0x41}, {0x0F, 0x18, 0x00}).b));
    EXPECT_FALSE(rtl::processor::is_prefetch_instruction(bytes({}, {0x48, 0x8B, 0x00}).b));
    EXPECT_FALSE(rtl::processor::is_prefetch_instruction(bytes({}, {0x18, 0x0F}).b));
}

} // namespace
