// The questions the fault tables ask of the faulting instruction, for a
// processor that decodes none of its instructions: the answers that hold
// where it has no prefetch that faults, no division that traps when only
// its quotient does not fit (its division by zero traps or none does), and
// breakpoints that fault at their own address. A processor whose
// instructions do any of these writes its own fault_insn.cpp.
#include <consolert/platform/processor.h>

namespace rtl::processor {

// No instruction is taken for one that only the kernel may run: its fault
// is reported as the access or illegal instruction the system tells.
bool is_privileged_instruction(const uint8_t*) { return false; }

bool is_prefetch_instruction(const uint8_t (&)[kPrefetchTestBytes]) { return false; }

bool is_division_overflow(const FaultRegisters&) { return false; }

uint64_t trap_address(const FaultRegisters& r) { return r.ip; }

} // namespace rtl::processor
