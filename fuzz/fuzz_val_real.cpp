// val_real on arbitrary bytes: no crash, no read past the token (the token
// is an exactly-sized heap copy), the value and error position of the steps
// without the shortcuts, an error position within the token or just past
// it, +0 for a rejected token, the one NaN for an accepted "Nan", and the
// value written in the default real form reading back to itself.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <consolert/realconv/realconv.h>
#include <consolert/realconv/val_real_by_steps.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> token(new char[size]);
    std::memcpy(token.get(), data, size);
    int64_t position = -1;
    const uint64_t bits = std::bit_cast<uint64_t>(rtl::val_real({token.get(), size}, position));
    int64_t steps_position = -1;
    const uint64_t steps = std::bit_cast<uint64_t>(rtl::val_real_by_steps({token.get(), size}, steps_position));
    if (steps != bits || steps_position != position)
        std::abort();
    if (position < 0 || position > static_cast<int64_t>(size) + 1)
        std::abort();
    if (position != 0) {
        if (bits != 0)
            std::abort();
        return 0;
    }
    if (((bits >> 52) & 0x7FF) == 0x7FF) {
        // An infinity, or the NaN with the sign bit set and only the top
        // fraction bit.
        if ((bits & ((uint64_t{1} << 52) - 1)) != 0 && bits != 0xFFF8000000000000u)
            std::abort();
        return 0;
    }
    rtl::ShortString text;
    rtl::str_real(rtl::kNoWidth, rtl::kNoDecimals, std::bit_cast<double>(bits), rtl::TREAL_TYPE::s64real, text);
    if (text.length != 24)
        std::abort();
    int64_t again = -1;
    const uint64_t back = std::bit_cast<uint64_t>(rtl::val_real(text.view(), again));
    if (again != 0 || back != bits)
        std::abort();
    return 0;
}
