// The run-time error a floating-point fault gives when only the saved
// status flags tell its kind: the six flags of the SSE control and status
// register, tested in the order invalid, denormal, zero divide, overflow,
// underflow, precision.
#include <consolert/arch/x86_64/fpu.h>

namespace rtl::processor {

uint16_t code_from_status_flags(const FpSettings& settings)
{
    const auto mxcsr = static_cast<uint32_t>(settings.word[kMxcsrWord]);
    static constexpr uint16_t kByFlag[6] = {207, 206, 208, 205, 206, 207};
    for (int bit = 0; bit < 6; ++bit) {
        if (mxcsr & (1u << bit))
            return kByFlag[bit];
    }
    return 255;
}

} // namespace rtl::processor
