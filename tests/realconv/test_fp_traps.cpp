// The programs run with invalid-operation, zero-divide and overflow traps
// enabled: neither conversion may raise one, whatever the input. A trap
// ends the test program at once; its handler first names the conversion and
// the input that trapped.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include <consolert/realconv/realconv.h>

namespace rtl {
namespace {

// The conversion under way, for the handler: plain bytes, set before each
// call, read only by the handler.
char g_current[128];

// The message is formatted in full ahead of the call, leaving the handler nothing to format.
// snprintf cuts it to the buffer and ends it with a NUL.
void set_current(const char* what, uint64_t bits, int width, int decimals)
{
    std::snprintf(g_current, sizeof g_current, "%s of the real %016llX, width %d, decimals %d", what,
                  static_cast<unsigned long long>(bits), width, decimals);
}

void set_current(const char* what, std::string_view token)
{
    // The precision bounds the read, because a string_view need not end in a NUL.
    std::snprintf(g_current, sizeof g_current, "%s of the token \"%.*s\"", what, static_cast<int>(token.size()),
                  token.data());
}

extern "C" void name_the_trapped_input(int)
{
    // The report goes through write because stdio is not async-signal-safe and a trap may strike
    // anywhere.
    static const char kPrefix[] = "floating-point trap in ";
    (void)!write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
    (void)!write(STDERR_FILENO, g_current, strnlen(g_current, sizeof g_current));
    (void)!write(STDERR_FILENO, "\n", 1);
    // Returning from the handler of a real SIGFPE is undefined and could trap again without end.
    _exit(1);
}

class FpTraps : public testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction action {};
        action.sa_handler = name_the_trapped_input;
        sigaction(SIGFPE, &action, &previous_);
        // Enabled only once the handler is in place. Underflow and inexact stay masked, so tiny or
        // rounded results do not trap.
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the traps are off before the previous handler comes back.
        fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        sigaction(SIGFPE, &previous_, nullptr);
    }

private:
    struct sigaction previous_ {};
};

TEST_F(FpTraps, NoConversionRaisesATrappedException)
{
    // Infinities, quiet NaNs, a signalling NaN (arithmetic on it raises invalid), the largest
    // finite real, the smallest subnormal and both zeros.
    const uint64_t specials[] = {0x7FF0000000000000u, 0xFFF0000000000000u, 0x7FF8000000000000u,
                                 0xFFF8000000000000u, 0x7FF0000000000001u, 0x7FEFFFFFFFFFFFFFu,
                                 0x0000000000000001u, 0x8000000000000000u, 0x0000000000000000u};
    std::mt19937_64 rng(7);
    ShortString text;
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = i < 9 ? specials[i] : rng();
        const double x = std::bit_cast<double>(bits);
        set_current("str_real", bits, kNoWidth, kNoDecimals);
        str_real(kNoWidth, kNoDecimals, x, TREAL_TYPE::s64real, text);
        int64_t position;
        set_current("val_real", text.view());
        (void)val_real(text.view(), position);
        // Widths 0 to 39 and decimals -1 to 5. As 40 and 7 share no factor, 280 rounds meet every
        // pair; i = 41 gives 1 and 5.
        const int width = i % 40, decimals = i % 7 - 1;
        set_current("str_real", bits, width, decimals);
        str_real(static_cast<int16_t>(width), static_cast<int16_t>(decimals), x, TREAL_TYPE::s64real, text);
    }
    const char* tokens[] = {"1e400",
                            "-1e99999",
                            "1e-400",
                            "nan",
                            "-inf",
                            "1.7976931348623159e308",
                            "2.4703282292062328e-324",
                            "9999999999999999999999e999"};
    for (const char* t : tokens) {
        int64_t position;
        set_current("val_real", t);
        (void)val_real(t, position);
    }
    // No result is compared: getting here without a trap is the pass.
    SUCCEED();
}

} // namespace
} // namespace rtl
