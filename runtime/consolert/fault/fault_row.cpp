// The fault code table: the run-time error of each kind of fault, and
// whether the floating-point unit is reset before the report. Each
// system's table gives the kind; the codes are written here alone.
#include <consolert/fault/fault_record.h>

namespace rtl {

namespace {

struct KindRow {
    FaultKind kind;
    FaultRow row;
};

// The reset mark: the floating-point unit is reset before anything is
// written (the floating-point rows and the illegal instruction).
constexpr KindRow kFaultCodes[] = {
    {FaultKind::access_violation, {216, false}},
    {FaultKind::illegal_instruction, {216, true}},
    {FaultKind::array_bounds_exceeded, {201, false}},
    {FaultKind::float_denormal_operand, {206, true}},
    {FaultKind::float_divide_by_zero, {208, true}},
    {FaultKind::float_inexact_result, {207, true}},
    {FaultKind::float_invalid_operation, {207, true}},
    {FaultKind::float_overflow, {205, true}},
    {FaultKind::float_stack_check, {207, true}},
    {FaultKind::float_underflow, {206, true}},
    {FaultKind::integer_divide_by_zero, {200, false}},
    {FaultKind::integer_overflow, {215, false}},
    {FaultKind::privileged_instruction, {218, false}},
    {FaultKind::stack_overflow, {202, false}},
    {FaultKind::control_c_exit, {217, false}},
    {FaultKind::float_by_status_flags, {255, true}}, // the code from the flags
};

FaultRow row_of(FaultKind kind)
{
    for (const KindRow& k : kFaultCodes)
        if (k.kind == kind)
            return k.row;
    return {255, false}; // FaultKind::other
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
