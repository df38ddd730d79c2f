// The numbers Windows reports that the runtime turns into run-time error
// codes: the exception codes of the fault code table, the error numbers of a
// refused read, and the console output code pages whose consoles count
// characters rather than bytes. Plain functions of numbers, written without
// the system's headers, so that the tables are checked on any build machine.
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>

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
// `saved_mxcsr`, the SSE control and status register of the faulting
// context. Any code outside the table gives 255, with the settings kept.
FaultRow fault_row_of_exception(uint32_t exception_code, uint32_t saved_mxcsr);

// The exception codes that GCC's C++ exceptions are raised with ("GCC" in
// the low three bytes): no processor fault, so the fault handler lets them
// pass to the C++ runtime.
bool is_cxx_exception(uint32_t exception_code);

// What a refused read means, by the error number GetLastError gives.
struct ReadRefusal {
    bool end_of_input; // ERROR_BROKEN_PIPE (109): the writer of a pipe has gone
    uint16_t code;     // otherwise the run-time error code it records
};

// ERROR_BROKEN_PIPE is the end of the input. Any other error number is
// remapped: 19 to 31 become 150 to 162, 32, 145 and 183 become 5, 112
// becomes 101, 206 becomes 3, and any other number keeps its low 16 bits.
ReadRefusal read_refusal(uint32_t error);

// The console output code pages (UTF-16 either way, UTF-32 either way,
// UTF-7, UTF-8) on whose consoles a write may report fewer bytes than it
// took.
bool code_page_counts_characters(uint32_t code_page);

} // namespace rtl::windows
