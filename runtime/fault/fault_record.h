// The fault record and the fault report: what the default fault handler
// keeps of a processor fault, and how it ends the program once the faulting
// code has been left.
#pragma once

#include <cstdint>

#include <consolert/base/code_address.h>

namespace rtl {

// The most return addresses a fault report lists.
inline constexpr int32_t RaiseMaxFrameCount = 16;

// A row of the fault code table: the run-time error of a fault, and whether
// the floating-point unit is reset before the report.
struct FaultRow {
    uint16_t code;
    bool reset;
};

struct FaultRecord {
    CodeAddress address; // of the faulting instruction
    FaultRow row;
    int32_t frame_count;
    CodeAddress frames[RaiseMaxFrameCount]; // the callers' return addresses
    uint32_t mxcsr;                         // the faulting code's settings,
    uint16_t x87_control;                   // for the rows that keep them
};

// The run-time error of the six status flags of `mxcsr`, tested in the
// order invalid, denormal, zero divide, overflow, underflow, precision.
uint16_t code_from_status_flags(uint32_t mxcsr);

// Restores the floating-point settings the record's row asks for, writes
// the fault report on StdOut and ends through Halt with the fault's code.
[[noreturn]] void end_with_fault(const FaultRecord& r);

} // namespace rtl
