// The fault code table: the kind of a fault from what the system handed
// over, the run-time error of each kind, and whether the floating-point
// unit is reset before the report. Each system's table gives the kind its
// report tells; the codes are written here alone.
#include <consolert/fault/fault_record.h>

namespace rtl {

namespace {

struct KindRow {
    FaultKind kind;
    uint16_t error_code;
    bool reset_fpu;
};

// The reset mark: the floating-point unit is reset before anything is
// written (the floating-point rows and the illegal instruction).
constexpr KindRow kFaultCodes[] = {
    {FaultKind::access_violation, 216, false},
    {FaultKind::illegal_instruction, 216, true},
    {FaultKind::array_bounds_exceeded, 201, false},
    {FaultKind::float_denormal_operand, 206, true},
    {FaultKind::float_divide_by_zero, 208, true},
    {FaultKind::float_inexact_result, 207, true},
    {FaultKind::float_invalid_operation, 207, true},
    {FaultKind::float_overflow, 205, true},
    {FaultKind::float_stack_check, 207, true},
    {FaultKind::float_underflow, 206, true},
    {FaultKind::integer_divide_by_zero, 200, false},
    {FaultKind::integer_overflow, 215, false},
    {FaultKind::privileged_instruction, 218, false},
    {FaultKind::stack_overflow, 202, false},
    {FaultKind::control_c_exit, 217, false},
    {FaultKind::float_by_status_flags, 255, true}, // the code from the flags
};

constexpr KindRow kOtherRow{FaultKind::other, 255, false};

const KindRow& row_of(FaultKind kind)
{
    for (const KindRow& k : kFaultCodes)
        if (k.kind == kind)
            return k;
    return kOtherRow;
}

// The status flags in the order the table tests them: the first one set
// decides.
uint16_t code_from_status_flags(const processor::FpStatusFlags& f)
{
    const struct {
        bool set;
        uint16_t error_code;
    } order[] = {
        {f.invalid_operation, 207}, {f.denormal_operand, 206}, {f.zero_divide, 208},
        {f.overflow, 205},          {f.underflow, 206},        {f.precision, 207},
    };
    for (const auto& o : order)
        if (o.set)
            return o.error_code;
    return 255;
}

} // namespace

FaultKind fault_kind(const SystemFault& fault)
{
    switch (fault.kind) {
    case FaultKind::integer_divide_by_zero:
        return fault.division_overflow ? FaultKind::integer_overflow : FaultKind::integer_divide_by_zero;
    case FaultKind::access_violation:
        if (fault.privileged_instruction)
            return FaultKind::privileged_instruction;
        return fault.stack_exhausted ? FaultKind::stack_overflow : FaultKind::access_violation;
    default: return fault.kind;
    }
}

uint16_t fault_error_code(FaultKind kind, const processor::FpStatusFlags& flags)
{
    if (kind == FaultKind::float_by_status_flags)
        return code_from_status_flags(flags);
    return row_of(kind).error_code;
}

bool fault_resets_fpu(FaultKind kind) { return row_of(kind).reset_fpu; }

bool is_ignored_fault(const SystemFault& fault)
{
    return fault.kind == FaultKind::access_violation && fault.prefetch_instruction;
}

} // namespace rtl
