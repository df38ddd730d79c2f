// What a POSIX system's own folder gives the family's files: the facts that
// POSIX leaves to each system. os/posix/system.cpp holds the family's
// defaults (what can be said without them); a system's own system.cpp
// replaces it.
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>
#include <consolert/os/posix/fault_table.h>

namespace rtl::posix {

// The end of the main thread's stack mapping (its highest address), 0 when
// the system does not tell it. Read once, with no room of the stack: it may
// be nearly spent when it is asked for.
uint64_t main_stack_end();

// The size the main thread's stack may grow to, UINT64_MAX for no limit
// (main_stack.cpp, the family's own).
uint64_t main_stack_limit();

// The room the system keeps free of mappings below the lowest address the
// stack's limit allows, where a stack that runs out faults (with a large
// frame, a little below it).
uint64_t stack_guard_gap();

// The running program's file: writes its absolute path at `path` (at most
// `capacity` bytes, unterminated) and returns its length, 0 when the system
// does not tell it.
int64_t program_file(char* path, int64_t capacity);

// A name that opens the running program's own file, whatever became of its
// path since it started (renamed, deleted, another file put there); nullptr
// when the system has none.
const char* program_file_name();

// The path the program was started by, made absolute from the working
// directory when it was relative (the directory it started in, for a
// program that does not change it): written at `path` as program_file
// writes; 0 when the system does not tell it.
int64_t program_start_path(char* path, int64_t capacity);

// The kind of fault that only the system's own signal codes tell: true with
// `kind` set when `s` is such a fault. Reads nothing of the faulting code.
bool system_fault_kind(const FaultSignal& s, FaultKind& kind);

// Whether `s` is a general-protection fault, which carries no data address:
// the faulting instruction tells whether it is a privileged one.
bool general_protection(const FaultSignal& s);

// Whether `s` is a breakpoint that trapped after it ran.
bool trapped_after_breakpoint(const FaultSignal& s);

} // namespace rtl::posix
