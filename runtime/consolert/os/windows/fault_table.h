// The fault code table on Windows: the kind of fault of each exception code
// the system reports (fault/ gives each kind its run-time error and reset
// mark). Plain functions of numbers, so that the table is checked on any
// build machine.
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>
#include <consolert/os/windows/status_codes.h>

namespace rtl::windows {

// The kind of fault of an exception code; the two multiple-fault codes are
// floating-point faults whose kind only the status flags tell. Any code
// outside the table is of no kind of the table (255, the settings kept).
FaultKind exception_fault_kind(uint32_t exception_code);

// The exception codes that GCC's C++ exceptions are raised with ("GCC" in
// the low three bytes): no processor fault, so the fault handler lets them
// pass to the C++ runtime.
bool is_cxx_exception(uint32_t exception_code);

} // namespace rtl::windows
