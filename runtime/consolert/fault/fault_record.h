// The fault record and the fault report: what the default fault handler
// keeps of a processor fault, and how it ends the program once the faulting
// code has been left.
#pragma once

#include <cstdint>

#include <consolert/base/code_address.h>
#include <consolert/platform/processor.h>

namespace rtl {

// The most return addresses a fault report lists.
inline constexpr int32_t RaiseMaxFrameCount = 16;

// A row of the fault code table: the run-time error of a fault, and whether
// the floating-point unit is reset before the report.
struct FaultRow {
    uint16_t code;
    bool reset;
};

// The kinds of fault the fault code table tells apart, whatever system
// reports them: each system's table maps its own report of a fault (a
// signal and its code, an exception code) to one of these, and fault_row
// gives its run-time error.
enum class FaultKind : uint8_t {
    access_violation,
    illegal_instruction,
    array_bounds_exceeded,
    float_denormal_operand,
    float_divide_by_zero,
    float_inexact_result,
    float_invalid_operation,
    float_overflow,
    float_stack_check,
    float_underflow,
    integer_divide_by_zero,
    integer_overflow,
    privileged_instruction,
    stack_overflow,
    control_c_exit,
    float_by_status_flags, // a floating-point fault whose kind the system does not tell
    other,                 // anything else: no processor fault of the table
};

// The row of the fault code table for `kind`. A floating-point fault whose
// kind the system does not tell takes its run-time error from the status
// flags of `saved`, the faulting code's settings.
FaultRow fault_row(FaultKind kind, const processor::FpSettings& saved);

struct FaultRecord {
    CodeAddress address; // of the faulting instruction
    FaultRow row;
    int32_t frame_count;
    CodeAddress frames[RaiseMaxFrameCount]; // the callers' return addresses
    processor::FpSettings fp_settings;      // the faulting code's, for the rows that keep them
};

// Appends one return address to the record's frames by the rules of the
// frame list, whatever walk finds them: the list ends at a return address
// of 0 or when it is full; while it is empty, a return address whose
// unwound frame register is 0 is skipped (the frame that calls the main
// routine, met first when the main routine itself faulted). Returns whether
// the list takes more.
bool add_fault_frame(FaultRecord& r, CodeAddress return_address, uint64_t frame_register);

// A fault as the system's handler hands it over: what the system told of
// it, and the steps that read the faulting code or its stack, which the
// record's rule runs in its own order.
struct FaultSource {
    CodeAddress address;               // of the faulting instruction, as the saved context holds it
    processor::FpSettings fp_settings; // the faulting code's
    FaultKind kind;                    // what the system's report alone tells
    const void* context;               // the system's own description of the fault, for the steps
    // The kind once the faulting instruction has been read; may move
    // `address` to the faulting instruction's own (a breakpoint that traps
    // after it ran). Null where the system's report tells all.
    FaultKind (*read_kind)(const void* context, CodeAddress& address);
    // Fills the record's frames through add_fault_frame.
    void (*read_frames)(const void* context, FaultRecord& record);
    // Runs one step so that a second fault inside it ends that step and not
    // the handler: the record keeps what it holds. Null where a second
    // fault is met otherwise (the step is called as it is).
    void (*cut_short)(void (*step)(FaultRecord&, const FaultSource&), FaultRecord& record, const FaultSource& source);
};

// Makes the record of a fault: first what the system told, so that a second
// fault while the faulting code or stack is read still leaves a record, then
// the kind from the faulting instruction, then the callers' frames.
void make_fault_record(FaultRecord& record, const FaultSource& source);

// Restores the floating-point settings the record's row asks for, writes
// the fault report on StdOut and ends through Halt with the fault's code.
[[noreturn]] void end_with_fault(const FaultRecord& r);

} // namespace rtl
