// The fault code table: the run-time error of each kind of fault, and
// whether the floating-point unit is reset before the report. Each
// system's table gives the kind; the codes are written here alone.
#include <consolert/fault/fault_record.h>

namespace rtl {

namespace {

constexpr FaultRow row_of(FaultKind kind)
{
    switch (kind) {
    case FaultKind::access_violation: return {216, false};
    case FaultKind::illegal_instruction: return {216, true};
    case FaultKind::array_bounds_exceeded: return {201, false};
    case FaultKind::float_denormal_operand: return {206, true};
    case FaultKind::float_divide_by_zero: return {208, true};
    case FaultKind::float_inexact_result: return {207, true};
    case FaultKind::float_invalid_operation: return {207, true};
    case FaultKind::float_overflow: return {205, true};
    case FaultKind::float_stack_check: return {207, true};
    case FaultKind::float_underflow: return {206, true};
    case FaultKind::integer_divide_by_zero: return {200, false};
    case FaultKind::integer_overflow: return {215, false};
    case FaultKind::privileged_instruction: return {218, false};
    case FaultKind::stack_overflow: return {202, false};
    case FaultKind::control_c_exit: return {217, false};
    case FaultKind::float_by_status_flags: return {255, true};
    case FaultKind::other: return {255, false};
    }
    return {255, false};
}

} // namespace

FaultRow fault_row(FaultKind kind, const processor::FpSettings& saved)
{
    FaultRow row = row_of(kind);
    if (kind == FaultKind::float_by_status_flags)
        row.code = processor::code_from_status_flags(saved);
    return row;
}

} // namespace rtl
