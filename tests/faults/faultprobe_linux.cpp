// A test program of the default fault handler on Linux: performs the fault
// its command-line word names. Before a fault whose instruction it knows, it
// writes "expect $<address>" on Output; it always writes
// "anchor $<address of probe_null_load>" first, so that a test can match
// the addresses of the report with the symbols of the executable. Its
// finalization writes the floating-point settings it finds, as
// "fpu $<MXCSR> $<x87 control word>". The cases of every platform are in
// faultprobe.cpp; these are Linux's own.
#include <csignal>
#include <cstdint>
#include <string>

#include "faultprobe.h"

extern "C" {
void probe_null_load_nocfi(const void* p);
void probe_noncanonical();
void probe_bad_stack(const void* p);
int32_t probe_idivl_mem(int32_t dividend);
uint32_t probe_divl_sib(uint32_t dividend, uint32_t divisor);
uint8_t probe_div_ah(uint16_t ax);
extern int32_t probe_divisor32;
extern const unsigned char probe_null_load_nocfi_fault[], probe_noncanonical_fault[], probe_idivl_mem_fault[],
    probe_divl_sib_fault[], probe_div_ah_fault[], probe_bad_stack_fault[];
}

using probe::expect;
using probe::One;
using probe::Third;
using probe::Zero;

namespace {

[[gnu::noinline]] void case_null_load_nocfi()
{
    expect(probe_null_load_nocfi_fault);
    probe_null_load_nocfi(nullptr);
}

// A general-protection fault that is not a privileged instruction.
const probe::LeafCase kLeaves[] = {
    {"noncanonical", probe_noncanonical_fault, probe_noncanonical},
};

} // namespace

std::span<const probe::LeafCase> probe::platform_leaves() { return kLeaves; }

void probe::run_platform_case(const std::string& c)
{
    if (c == "denormal_then_div0") {
        // The denormal-operand flag, raised first, comes before the zero
        // divide flag in the flag order; the kernel's kind decides.
        volatile double d = 1e-310;
        Third = d * One;
        Third = One / Zero;
    } else if (c == "int_overflow_mem") {
        probe_divisor32 = -1;
        expect(probe_idivl_mem_fault);
        probe_idivl_mem(INT32_MIN);
    } else if (c == "int_div0_sib") {
        expect(probe_divl_sib_fault);
        probe_divl_sib(5, 0);
    } else if (c == "div_ah_overflow") {
        expect(probe_div_ah_fault);
        probe_div_ah(0x0100);
    } else if (c == "null_nocfi") {
        case_null_load_nocfi();
    } else if (c == "bad_stack") {
        expect(probe_bad_stack_fault);
        probe_bad_stack(nullptr);
    } else if (c == "raise_segv") {
        raise(SIGSEGV);
    } else if (c == "sigint") {
        raise(SIGINT);
    }
}
