// The tables of console_codes.h.
#include <consolert/os/windows/console_codes.h>

namespace rtl::windows {

namespace {

uint16_t remapped(uint32_t error)
{
    if (error >= 19 && error <= 31) // ERROR_WRITE_PROTECT to ERROR_GEN_FAILURE
        return static_cast<uint16_t>(error + 131);
    switch (error) {
    case 32:  // ERROR_SHARING_VIOLATION
    case 145: // ERROR_DIR_NOT_EMPTY
    case 183: // ERROR_ALREADY_EXISTS
        return 5;
    case 112: return 101; // ERROR_DISK_FULL
    case 206: return 3;   // ERROR_FILENAME_EXCED_RANGE
    default: return static_cast<uint16_t>(error & 0xFFFF);
    }
}

} // namespace

ReadRefusal read_refusal(uint32_t error)
{
    constexpr uint32_t kErrorBrokenPipe = 109;
    if (error == kErrorBrokenPipe)
        return {true, 0};
    return {false, remapped(error)};
}

bool code_page_counts_characters(uint32_t code_page)
{
    switch (code_page) {
    case 1200:  // UTF-16 little-endian
    case 1201:  // UTF-16 big-endian
    case 12000: // UTF-32 little-endian
    case 12001: // UTF-32 big-endian
    case 65000: // UTF-7
    case 65001: // UTF-8
        return true;
    default: return false;
    }
}

} // namespace rtl::windows
