// The fault code table on Windows.
#include <consolert/os/windows/fault_table.h>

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

FaultRow fault_row_of_exception(uint32_t exception_code, const processor::FpSettings& saved)
{
    if (exception_code == kStatusFloatMultipleFaults || exception_code == kStatusFloatMultipleTraps)
        return {processor::code_from_status_flags(saved), true};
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

} // namespace rtl::windows
