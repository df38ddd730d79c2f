// The fault code table on Windows: the exception codes the system reports,
// the run-time error of each and whether the floating-point unit is reset
// before the report. Plain functions of numbers, so that the table is
// checked on any build machine.
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>
#include <consolert/os/windows/status_codes.h>
#include <consolert/platform/processor.h>

namespace rtl::windows {

// The row of the fault code table for an exception code; the two
// multiple-fault codes take their run-time error from the status flags of
// `saved`, the settings of the faulting context. Any code outside the table
// gives 255, with the settings kept.
FaultRow fault_row_of_exception(uint32_t exception_code, const processor::FpSettings& saved);

// The exception codes that GCC's C++ exceptions are raised with ("GCC" in
// the low three bytes): no processor fault, so the fault handler lets them
// pass to the C++ runtime.
bool is_cxx_exception(uint32_t exception_code);

} // namespace rtl::windows
