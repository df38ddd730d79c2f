// What the runtime asks of the processor. Each processor folder
// (arch/x86_64) implements every function here: the floating-point
// settings and their status flags, the questions the fault code table asks
// of a faulting instruction, the frame register and the return address of
// a leaf routine; and, in its files named after an operating system
// (context_<os>.cpp), the registers of that system's saved thread
// contexts, beside the stub that calls the main routine (guard_<os>.S). The
// fault handler, its table and the frame walks are written against this
// header and platform.h alone.
#pragma once

#include <cstdint>

namespace rtl {

// Reinitializes the floating-point unit and loads the settings of the whole
// run: invalid operation, division by zero and overflow fault; denormal
// operands, underflow and inexact results do not; rounding to nearest; the
// status flags clear.
void SysResetFPU();

namespace processor {

// The floating-point settings of a thread, its control and status words as
// the processor's own code reads and loads them.
struct FpSettings {
    uint64_t word[2];
};

// Loads `settings`, as a faulting thread's saved context held them.
void load_fp_settings(const FpSettings& settings);

// The floating-point status flags, named as the fault code table reads
// them: set where an event of that kind occurred since they were cleared.
struct FpStatusFlags {
    bool invalid_operation;
    bool denormal_operand;
    bool zero_divide;
    bool overflow;
    bool underflow;
    bool precision;
};

// The status flags that `settings` hold.
FpStatusFlags status_flags(const FpSettings& settings);

// The registers of a faulting thread: the general registers in the
// processor's own numbering, the instruction, stack and frame pointers, and
// the floating-point settings.
struct FaultRegisters {
    uint64_t general[32];
    uint64_t ip;
    uint64_t sp;
    uint64_t fp;
    FpSettings fp_settings;
};

// The registers of a saved thread context of the operating system (the
// ucontext_t of a signal on Linux, the CONTEXT of an exception on Windows).
// Settings the context does not hold are the defaults.
FaultRegisters registers_of_context(const void* context);

// The address of the instruction that trapped: a breakpoint instruction
// traps once it has run, leaving `r.ip` after it. Any other instruction
// faults at `r.ip`.
uint64_t trap_address(const FaultRegisters& r);

// True when the instruction at `code` is one that only the kernel may run.
bool is_privileged_instruction(const uint8_t* code);

// True when the division that faulted at `r.ip` has a divisor other than 0:
// its quotient did not fit. False when the divisor is 0 or unknown.
bool is_division_overflow(const FaultRegisters& r);

// The bytes a prefetch test reads at a fault address.
inline constexpr int kPrefetchTestBytes = 16;

// True when `bytes`, read at the address of an instruction that raised an
// access violation, are a prefetch instruction: processors that report a
// prefetch of an unreadable address as an access violation get their
// prefetch ignored.
bool is_prefetch_instruction(const uint8_t (&bytes)[kPrefetchTestBytes]);

// The number of the frame register in the unwind tables' numbering.
int unwind_frame_register();

// Reads the word of the faulting thread's stack at `address` into `word`;
// false where the stack holds no such word.
using StackWordReader = bool (*)(uint64_t address, uint64_t& word, const void* stack);

// The return address of a routine that has not saved it yet (a leaf
// routine, or any routine on its first instruction), where the calling
// convention keeps it on entry. False when it cannot be read.
bool leaf_return_address(const FaultRegisters& r, StackWordReader read, const void* stack, uint64_t& return_address);

// Where a saved thread context of the operating system holds the words a
// frame walk over saved contexts reads and sets, as byte offsets into it
// (the instruction, stack and frame pointers), and how a routine without an
// unwind record (a leaf routine) is stepped out of: its return address,
// where the calling convention keeps it on entry, is the word
// `leaf_return_slot` bytes above its stack pointer, and its caller's stack
// pointer lies `leaf_caller_sp` bytes above its own. Plain numbers, asked
// once per walk, so that the walk itself runs in the system's layer alone.
// For the systems whose frame walks unwind saved contexts (Windows).
struct SavedContextLayout {
    uint32_t ip;
    uint32_t sp;
    uint32_t fp;
    uint32_t leaf_return_slot;
    uint32_t leaf_caller_sp;
};

SavedContextLayout saved_context_layout();

} // namespace processor

} // namespace rtl

// The processor's stubs for each system (arch/<processor>/guard_<os>.S):
// what a routine written in C++ cannot do with the frame register, the
// stack and the unwind records. The system's layer and the entry call them
// through these declarations alone.
extern "C" {

// Calls `routine` with the frame register cleared, so that the routine's
// frame records a caller's frame of 0 and every frame walk ends there (the
// guarding frame of the systems that take faults as signals).
int rtl_call_with_cleared_frame(int (*routine)());

// Calls `routine`, the frame register cleared, from a frame whose unwind
// record names rtl_guard_fault_handler for both the search for a handler
// and the unwind (the guarding frame of the systems with structured
// exceptions).
int rtl_call_guarded(int (*routine)());

// The guarding frame's handler, which the system's layer defines: the
// system's dispatcher calls it straight from the frame's unwind record,
// with the four arguments of a language-specific handler (the exception,
// the frame, the context, the dispatcher's own), and takes what it returns
// as its disposition.
int rtl_guard_fault_handler(void* exception, void* frame, void* context, void* dispatch);

// Where the unwind to the guarding frame continues should the handler's
// call for that frame ever return: calls rtl_guard_fault_landing, which the
// system's layer defines.
void rtl_guard_landing();
[[noreturn]] void rtl_guard_fault_landing();

// The routine the guarding frame calls: runs rtl_module_initialization,
// then jumps to the main routine with rtl_main_argc, rtl_main_argv and
// rtl_main_envp as its arguments, which so returns straight to the guarding
// frame and finds the frame register cleared, as if that frame had called
// it.
int rtl_start_program();

// Set before the guarded call: the module initializations that
// rtl_start_program runs.
extern void (*rtl_module_initialization)();

// Set by the entry before the guarded call: the main routine's arguments,
// which rtl_start_program passes on to it.
extern int rtl_main_argc;
extern char** rtl_main_argv;
extern char** rtl_main_envp;

// Calls routine(context) on another stack, whose end (16-byte aligned) is
// `stack_end`, and comes back on the caller's, with an unwind record that
// leads back to the caller's frames (stack_switch_<os>.S; where a system's
// run_on_report_stack needs no other stack, the file is empty).
void rtl_call_on_stack(void (*routine)(void*), void* context, void* stack_end);
}
