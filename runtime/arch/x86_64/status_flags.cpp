// The run-time error a floating-point fault gives when only the saved
// status flags tell its kind.
#include <consolert/fault/fault_record.h>

namespace rtl {

uint16_t code_from_status_flags(uint32_t mxcsr)
{
    static constexpr uint16_t kByFlag[6] = {207, 206, 208, 205, 206, 207};
    for (int bit = 0; bit < 6; ++bit) {
        if (mxcsr & (1u << bit))
            return kByFlag[bit];
    }
    return 255;
}

} // namespace rtl
