// The status flags of the SSE control and status register: invalid
// operation (bit 0), denormal operand (1), zero divide (2), overflow (3),
// underflow (4), precision (5).
#include <consolert/arch/x86_64/fpu.h>

namespace rtl::processor {

FpStatusFlags status_flags(const FpSettings& settings)
{
    const auto mxcsr = static_cast<uint32_t>(settings.word[kMxcsrWord]);
    const auto bit = [mxcsr](int n) { return (mxcsr & (1u << n)) != 0; };
    return {bit(0), bit(1), bit(2), bit(3), bit(4), bit(5)};
}

} // namespace rtl::processor
