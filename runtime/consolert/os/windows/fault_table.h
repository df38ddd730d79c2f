// The fault code table on Windows: the exception codes the system reports,
// the run-time error of each and whether the floating-point unit is reset
// before the report. Plain functions of numbers, written without the
// system's headers, so that the table is checked on any build machine.
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>
#include <consolert/platform/processor.h>

namespace rtl::windows {

// Exception codes of the fault code table.
inline constexpr uint32_t kStatusAccessViolation = 0xC0000005;
inline constexpr uint32_t kStatusIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kStatusArrayBoundsExceeded = 0xC000008C;
inline constexpr uint32_t kStatusFloatDenormalOperand = 0xC000008D;
inline constexpr uint32_t kStatusFloatDivideByZero = 0xC000008E;
inline constexpr uint32_t kStatusFloatInexactResult = 0xC000008F;
inline constexpr uint32_t kStatusFloatInvalidOperation = 0xC0000090;
inline constexpr uint32_t kStatusFloatOverflow = 0xC0000091;
inline constexpr uint32_t kStatusFloatStackCheck = 0xC0000092;
inline constexpr uint32_t kStatusFloatUnderflow = 0xC0000093;
inline constexpr uint32_t kStatusIntegerDivideByZero = 0xC0000094;
inline constexpr uint32_t kStatusIntegerOverflow = 0xC0000095;
inline constexpr uint32_t kStatusPrivilegedInstruction = 0xC0000096;
inline constexpr uint32_t kStatusStackOverflow = 0xC00000FD;
inline constexpr uint32_t kStatusControlCExit = 0xC000013A;
inline constexpr uint32_t kStatusFloatMultipleFaults = 0xC00002B4;
inline constexpr uint32_t kStatusFloatMultipleTraps = 0xC00002B5;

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
