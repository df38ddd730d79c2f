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
    {STATUS_ACCESS_VIOLATION, {216, false}},       {STATUS_ILLEGAL_INSTRUCTION, {216, true}},
    {STATUS_ARRAY_BOUNDS_EXCEEDED, {201, false}},  {STATUS_FLOAT_DENORMAL_OPERAND, {206, true}},
    {STATUS_FLOAT_DIVIDE_BY_ZERO, {208, true}},    {STATUS_FLOAT_INEXACT_RESULT, {207, true}},
    {STATUS_FLOAT_INVALID_OPERATION, {207, true}}, {STATUS_FLOAT_OVERFLOW, {205, true}},
    {STATUS_FLOAT_STACK_CHECK, {207, true}},       {STATUS_FLOAT_UNDERFLOW, {206, true}},
    {STATUS_INTEGER_DIVIDE_BY_ZERO, {200, false}}, {STATUS_INTEGER_OVERFLOW, {215, false}},
    {STATUS_PRIVILEGED_INSTRUCTION, {218, false}}, {STATUS_STACK_OVERFLOW, {202, false}},
    {STATUS_CONTROL_C_EXIT, {217, false}},
};

} // namespace

FaultRow fault_row_of_exception(uint32_t exception_code, const processor::FpSettings& saved)
{
    if (exception_code == STATUS_FLOAT_MULTIPLE_FAULTS || exception_code == STATUS_FLOAT_MULTIPLE_TRAPS)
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
