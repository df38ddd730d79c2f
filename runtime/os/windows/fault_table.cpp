// The tables of codes.h.
#include <consolert/platform/windows/codes.h>

namespace rtl::windows {

namespace {

struct TableRow {
    uint32_t exception_code;
    FaultRow row;
};

// The reset mark: the floating-point unit is reset before anything is
// written (the floating-point rows and the illegal instruction).
constexpr TableRow kFaultTable[] = {
    {kStatusAccessViolation, {216, false}},       {kStatusIllegalInstruction, {216, true}},
    {kStatusArrayBoundsExceeded, {201, false}},   {kStatusFloatDenormalOperand, {206, true}},
    {kStatusFloatDivideByZero, {208, true}},      {kStatusFloatInexactResult, {207, true}},
    {kStatusFloatInvalidOperation, {207, true}},  {kStatusFloatOverflow, {205, true}},
    {kStatusFloatStackCheck, {207, true}},        {kStatusFloatUnderflow, {206, true}},
    {kStatusIntegerDivideByZero, {200, false}},   {kStatusIntegerOverflow, {215, false}},
    {kStatusPrivilegedInstruction, {218, false}}, {kStatusStackOverflow, {202, false}},
    {kStatusControlCExit, {217, false}},
};

} // namespace

FaultRow fault_row_of_exception(uint32_t exception_code, uint32_t saved_mxcsr)
{
    if (exception_code == kStatusFloatMultipleFaults || exception_code == kStatusFloatMultipleTraps)
        return {code_from_status_flags(saved_mxcsr), true};
    for (const TableRow& t : kFaultTable)
        if (t.exception_code == exception_code)
            return t.row;
    return {255, false};
}

bool is_cxx_exception(uint32_t exception_code)
{
    // Thrown, unwinding for a catch, and forced unwinding.
    return exception_code == 0x20474343 || exception_code == 0x21474343 || exception_code == 0x22474343;
}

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
