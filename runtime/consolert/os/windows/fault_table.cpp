// The fault code table on Windows.
#include <consolert/os/windows/fault_table.h>

namespace rtl::windows {

namespace {

// Sorts Windows exception codes for the fault handler: a constant table, searched in order, turns
// a code into its kind of fault, and a separate test picks out the codes of C++ exceptions, which
// have no row there.
struct TableRow {
    uint32_t exception_code;
    FaultKind kind;
};

// One row per code: the search takes the first match, so a second row for the same code would
// never be reached.
constexpr TableRow kFaultTable[] = {
    {STATUS_ACCESS_VIOLATION, FaultKind::access_violation},
    {STATUS_ILLEGAL_INSTRUCTION, FaultKind::illegal_instruction},
    {STATUS_ARRAY_BOUNDS_EXCEEDED, FaultKind::array_bounds_exceeded},
    {STATUS_FLOAT_DENORMAL_OPERAND, FaultKind::float_denormal_operand},
    {STATUS_FLOAT_DIVIDE_BY_ZERO, FaultKind::float_divide_by_zero},
    {STATUS_FLOAT_INEXACT_RESULT, FaultKind::float_inexact_result},
    {STATUS_FLOAT_INVALID_OPERATION, FaultKind::float_invalid_operation},
    {STATUS_FLOAT_OVERFLOW, FaultKind::float_overflow},
    {STATUS_FLOAT_STACK_CHECK, FaultKind::float_stack_check},
    {STATUS_FLOAT_UNDERFLOW, FaultKind::float_underflow},
    {STATUS_INTEGER_DIVIDE_BY_ZERO, FaultKind::integer_divide_by_zero},
    {STATUS_INTEGER_OVERFLOW, FaultKind::integer_overflow},
    {STATUS_PRIVILEGED_INSTRUCTION, FaultKind::privileged_instruction},
    {STATUS_STACK_OVERFLOW, FaultKind::stack_overflow},
    {STATUS_CONTROL_C_EXIT, FaultKind::control_c_exit},
    {STATUS_FLOAT_MULTIPLE_FAULTS, FaultKind::float_by_status_flags},
    {STATUS_FLOAT_MULTIPLE_TRAPS, FaultKind::float_by_status_flags},
};

} // namespace

FaultKind exception_fault_kind(uint32_t exception_code)
{
    // Reads constant data only, with no allocation or lock, so it can run while a fault is being
    // handled.
    for (const TableRow& t : kFaultTable)
        if (t.exception_code == exception_code)
            return t.kind;
    // A C++ exception's code, such as 0x20474343, would end here too, so the handlers test
    // is_cxx_exception before they gather a fault.
    return FaultKind::other;
}

// Compares whole codes, which differ only in the top byte: 0x22474343 matches, 0x23474343 does
// not.
bool is_cxx_exception(uint32_t exception_code)
{
    // Thrown, unwinding for a catch, and forced unwinding.
    return exception_code == 0x20474343 || exception_code == 0x21474343 || exception_code == 0x22474343;
}

} // namespace rtl::windows
