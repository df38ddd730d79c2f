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

// Restores the floating-point settings the record's row asks for, writes
// the fault report on StdOut and ends through Halt with the fault's code.
[[noreturn]] void end_with_fault(const FaultRecord& r);

} // namespace rtl
