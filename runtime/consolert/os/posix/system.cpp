// What a POSIX system gives without a folder of its own: no stack end, one
// guard page, no program file (by name or by the path it started by), no signal codes beyond POSIX's own. Reports
// then show the program's lines as addresses alone, and a stack that runs
// out as an access violation unless it faults within the guard page.
#include <consolert/os/posix/system.h>

#include <unistd.h>

namespace rtl::posix {

uint64_t main_stack_end() { return 0; }

uint64_t stack_guard_gap() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + 65536; }

int64_t program_file(char*, int64_t) { return 0; }

const char* program_file_name() { return nullptr; }

int64_t program_start_path(char*, int64_t) { return 0; }

bool system_fault_kind(const FaultSignal&, FaultKind&) { return false; }

bool general_protection(const FaultSignal&) { return false; }

bool trapped_after_breakpoint(const FaultSignal&) { return false; }

} // namespace rtl::posix
