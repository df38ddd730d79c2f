// The fault record and the fault report: what the default fault handler
// keeps of a processor fault, how its kind and run-time error are decided
// from what the system handed over, and how it ends the program once the
// faulting code has been left.
#pragma once

#include <cstdint>

#include <consolert/base/code_address.h>
#include <consolert/platform/processor.h>

namespace rtl {

// The most return addresses a fault report lists.
inline constexpr int32_t RaiseMaxFrameCount = 16;

// The kinds of fault the fault code table tells apart, whatever system
// reports them: each system's table maps its own report of a fault (a
// signal and its code, an exception code) to one of these.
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

// A return address of the faulting thread's stack as the system's walk met
// it, innermost first, with the frame register of the frame it unwound to.
struct WalkedFrame {
    CodeAddress return_address;
    uint64_t frame_register;
};

// Room for the walked frames: the report keeps RaiseMaxFrameCount of them,
// after those the frame-list rule skips at the start.
inline constexpr int32_t kWalkedFrames = 2 * RaiseMaxFrameCount;

// A fault as a system's handler hands it over, all plain data, gathered
// before: what the system's report tells, the faulting thread's registers
// and status flags, the answers of the faulting instruction and of the
// stack where the system's kind leaves the row open (false when the system
// tells the row itself, or when they could not be read), and the frames.
struct SystemFault {
    FaultKind kind;                        // by the system's own table
    CodeAddress address;                   // of the faulting instruction (a breakpoint's own)
    processor::FaultRegisters regs;        // as the faulting thread's context saved them
    processor::FpStatusFlags status_flags; // of regs.fp_settings
    bool division_overflow;                // a divide error whose divisor is not 0
    bool privileged_instruction;           // a general-protection fault at one only the kernel may run
    bool stack_exhausted;                  // an access violation below a stack grown to its limit
    bool prefetch_instruction;             // an access violation at a prefetch instruction
    bool in_c_library;                     // the faulting instruction lies in the C library (or may)
    bool main_thread;                      // on the thread that runs the main routine
    uint64_t thread;                       // the faulting thread, by a token not 0 the system gives it
    int32_t walked_count;
    WalkedFrame walked[kWalkedFrames];

    // Appends a frame of the walk; false once the walk ends (a return
    // address of 0, or no room left).
    bool add_walked_frame(CodeAddress return_address, uint64_t frame_register)
    {
        if (return_address == 0 || walked_count >= kWalkedFrames)
            return false;
        walked[walked_count++] = {return_address, frame_register};
        return walked_count < kWalkedFrames;
    }
};

struct FaultRecord {
    CodeAddress address; // of the faulting instruction
    FaultKind kind;
    uint16_t error_code;               // the fault code table's run-time error
    bool reset_fpu;                    // the row's mark: the settings are reset, not given back
    processor::FpSettings fp_settings; // the faulting code's, for the rows that keep them
    bool in_c_library;                 // C's streams are left alone
    bool main_thread;
    int32_t frame_count;
    CodeAddress frames[RaiseMaxFrameCount]; // the callers' return addresses
};

// The kind of `fault` as the fault code table reads it: the system's kind,
// told apart further by the answers of the faulting instruction and the
// stack.
FaultKind fault_kind(const SystemFault& fault);

// The run-time error of a fault of `kind`, and whether the floating-point
// unit is reset before the report. A floating-point fault whose kind the
// system does not tell takes its error from the status flags.
uint16_t fault_error_code(FaultKind kind, const processor::FpStatusFlags& flags);
bool fault_resets_fpu(FaultKind kind);

// Whether `fault` is ignored: an access violation at a prefetch
// instruction goes on at that instruction.
bool is_ignored_fault(const SystemFault& fault);

// Makes the record of `fault`: its address, kind, run-time error and reset
// mark, its settings, and the callers' return addresses by the frame-list
// rule: the list ends at a return address of 0 or when it is full; while it
// is empty, a return address whose unwound frame register is 0 is skipped
// (the frame that calls the main routine, met first when the main routine
// itself faulted).
void make_fault_record(FaultRecord& record, const SystemFault& fault);

// Restores the floating-point settings the record's row asks for, writes
// the fault report on StdOut and ends through Halt with the fault's run-time
// error. A fault on another thread than the main one writes its report on
// that thread's channels, opened for it, and leaves C's streams alone, as
// one inside the C library does: another thread may be using them.
[[noreturn]] void end_with_fault(const FaultRecord& r);

} // namespace rtl
