// What the fault probes of every platform share: the lines they write, the
// cases that fault alike everywhere, the main routine and the finalization.
// Each platform's probe adds its own cases (faultprobe_linux.cpp on Linux,
// faultprobe_windows.cpp on Windows).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The processor's settings and instructions (fault_processor_<processor>.h).
#include FAULT_PROCESSOR_HEADER

// The assembly routines of every platform's probe, and the addresses of their
// faulting instructions.
extern "C" {
void probe_null_load(const void* p);
void probe_illegal_instruction();
void probe_privileged_instruction();
void probe_breakpoint();
int64_t probe_divide(int64_t dividend, int64_t divisor);
extern const unsigned char probe_null_load_fault[], probe_illegal_instruction_fault[],
    probe_privileged_instruction_fault[], probe_breakpoint_fault[], probe_divide_fault[];
}

namespace probe {

// Writes "<label> $<16 hexadecimal digits>" on Output.
void write_address_line(std::string_view label, uint64_t value);

// Writes "expect $<address>": the instruction that is about to fault.
void expect(const void* address);

uint32_t read_fp_settings();

// Operands the compiler may not fold.
extern volatile double Zero;
extern volatile double One;
extern volatile double Third;

// A routine without arguments that faults at a known instruction. The common
// dispatch calls it itself, so that its caller is the same whichever platform
// names it.
struct LeafCase {
    const char* word;
    const unsigned char* fault;
    void (*routine)();
};

// The platform's own leaf cases.
std::span<const LeafCase> platform_leaves();

// The platform's other cases: a word that no common case names.
void run_platform_case(const std::string& word);

} // namespace probe
