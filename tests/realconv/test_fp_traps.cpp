// The programs run with invalid-operation, zero-divide and overflow traps
// enabled: neither conversion may raise one, whatever the input.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <random>
#include <string>

#include "runtime/realconv/realconv.h"

namespace rtl {
namespace {

class FpTraps : public testing::Test {
protected:
    void SetUp() override { feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
    void TearDown() override { fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
};

TEST_F(FpTraps, NoConversionRaisesATrappedException)
{
    const uint64_t specials[] = {0x7FF0000000000000u, 0xFFF0000000000000u, 0x7FF8000000000000u,
                                 0xFFF8000000000000u, 0x7FF0000000000001u, 0x7FEFFFFFFFFFFFFFu,
                                 0x0000000000000001u, 0x8000000000000000u, 0x0000000000000000u};
    std::mt19937_64 rng(7);
    ShortString text;
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = i < 9 ? specials[i] : rng();
        const double x = std::bit_cast<double>(bits);
        str_real(kNoWidth, kNoDecimals, x, TREAL_TYPE::s64real, text);
        int64_t position;
        (void)val_real(text.view(), position);
        str_real(static_cast<int16_t>(i % 40), static_cast<int16_t>(i % 7 - 1), x, TREAL_TYPE::s64real, text);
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
        (void)val_real(t, position);
    }
    SUCCEED();
}

} // namespace
} // namespace rtl
