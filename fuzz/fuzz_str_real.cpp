// str_real of any 64-bit pattern with any width and decimals: no crash, at
// most 255 characters, exactly 24 for the default form, at least the width
// asked for, every text accepted by val_real, and the default form of a
// finite value reading back to the same bits and equal to the text of the
// digit-list road.
//
// Input: 8 bytes of the real, then 2 bytes of width and 2 of decimals
// (missing bytes count as zero; with fewer than 9 bytes the default form).
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <consolert/realconv/realconv.h>
#include <consolert/realconv/str_real_digits.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t bytes[12] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    uint64_t bits;
    std::memcpy(&bits, bytes, 8);
    int16_t width = rtl::kNoWidth, decimals = rtl::kNoDecimals;
    if (size > 8) {
        std::memcpy(&width, bytes + 8, 2);
        std::memcpy(&decimals, bytes + 10, 2);
    }
    rtl::ShortString text;
    std::memset(&text, 0xAA, sizeof text);
    rtl::str_real(width, decimals, std::bit_cast<double>(bits), rtl::TREAL_TYPE::s64real, text);

    const bool default_form = width <= -32767 && decimals < 0;
    if (default_form && text.length != 24)
        std::abort();
    const int w = width < 0 ? 0 : width > 255 ? 255 : width;
    if (text.length < w)
        std::abort();
    int64_t position = -1;
    const uint64_t back = std::bit_cast<uint64_t>(rtl::val_real(text.view(), position));
    if (position != 0)
        std::abort();
    const bool finite = ((bits >> 52) & 0x7FF) != 0x7FF;
    if (default_form && finite && back != bits)
        std::abort();
    if (finite) {
        // The default form's own road gives the bytes of the digit list.
        rtl::DigitList list;
        const int32_t exponent = rtl::default_digits(bits, list);
        rtl::ShortString general;
        rtl::return_exponential((bits >> 63) != 0, list, exponent, 17, 3, 0, general);
        char fast[24];
        rtl::default_form(bits, fast);
        if (general.length != 24 || std::memcmp(general.chars, fast, 24) != 0)
            std::abort();
    }
    return 0;
}
