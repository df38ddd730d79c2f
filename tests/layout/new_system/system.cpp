// What FreeBSD tells beyond POSIX: the end of the main thread's stack
// (kern.usrstack), the program's file (kern.proc.pathname, the path it was
// started by from AT_EXECPATH) and the signal code of a breakpoint.
#include <consolert/os/posix/system.h>

#include <csignal>
#include <cstring>
#include <sys/auxv.h>
#include <sys/sysctl.h>
#include <unistd.h>

namespace rtl::posix {

uint64_t main_stack_end()
{
    static bool known = false;
    static uint64_t end = 0;
    if (!known) {
        known = true;
        int name[2] = {CTL_KERN, KERN_USRSTACK};
        size_t size = sizeof end;
        if (sysctl(name, 2, &end, &size, nullptr, 0) != 0)
            end = 0;
    }
    return end;
}

// The kernel keeps one guard page below the stack's limit
// (security.bsd.stack_guard_page); a large frame faults a little below it.
uint64_t stack_guard_gap() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + 65536; }

int64_t program_file(char* path, int64_t capacity)
{
    int name[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
    size_t size = static_cast<size_t>(capacity);
    if (sysctl(name, 4, path, &size, nullptr, 0) != 0 || size <= 1 || path[0] != '/')
        return 0;
    return static_cast<int64_t>(size - 1); // the size counts the NUL
}

// No name opens the running file itself without /proc, which FreeBSD does
// not mount by default: the file at program_file's path is read, and its
// build id must be the running image's.
const char* program_file_name() { return nullptr; }

int64_t program_start_path(char* path, int64_t capacity)
{
    if (elf_aux_info(AT_EXECPATH, path, static_cast<int>(capacity)) != 0 || path[0] != '/')
        return 0;
    return static_cast<int64_t>(strnlen(path, static_cast<size_t>(capacity)));
}

// A general-protection fault comes as SIGBUS with BUS_OBJERR and no
// address: a privileged instruction, or an access through a non-canonical
// address.
bool system_fault_kind(const SystemFault& s, FaultKind& kind)
{
    if (s.signo != SIGBUS || s.kind != BUS_OBJERR || s.data_address != 0)
        return false;
    const auto* instruction = reinterpret_cast<const uint8_t*>(s.regs.ip);
    kind = processor::is_privileged_instruction(instruction) ? FaultKind::privileged_instruction
                                                             : FaultKind::access_violation;
    return true;
}

bool trapped_after_breakpoint(const SystemFault& s) { return s.signo == SIGTRAP && s.kind == TRAP_BRKPT; }

} // namespace rtl::posix
