// The numbers of the console transfers on Windows: the error numbers of a
// refused read, remapped to the run-time error codes they record, and the
// console output code pages whose consoles count characters rather than
// bytes. Plain functions of numbers, written without the system's headers,
// so that the tables are checked on any build machine.
#pragma once

#include <cstdint>

namespace rtl::windows {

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
