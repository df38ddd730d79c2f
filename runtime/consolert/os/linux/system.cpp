// What Linux tells beyond POSIX: the end of the main thread's stack
// (/proc/self/maps), the guard gap below its limit, the program's file
// (/proc/self/exe, or without /proc the path it was started by), and the
// signal codes of a general-protection fault, a bounds check and a
// breakpoint.
#include <consolert/os/posix/system.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace rtl::posix {

namespace {

// The end address of a line of /proc/self/maps, "low-high perms ...".
uint64_t end_address(const char* line)
{
    const char* dash = std::strchr(line, '-');
    uint64_t value = 0;
    for (const char* c = dash != nullptr ? dash + 1 : ""; *c != ' ' && *c != '\0'; ++c) {
        const int digit = *c >= 'a' ? *c - 'a' + 10 : *c - '0';
        value = value << 4 | static_cast<uint64_t>(digit & 15);
    }
    return value;
}

// The end of the "[stack]" mapping in /proc/self/maps, with a buffer of its
// own; 0 when it cannot be read.
uint64_t read_stack_end()
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    static char buffer[4096];
    size_t held = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer + held, sizeof buffer - 1 - held);
        if (got <= 0)
            break;
        held += static_cast<size_t>(got);
        buffer[held] = '\0';
        char* line = buffer;
        for (char* nl; (nl = std::strchr(line, '\n')) != nullptr; line = nl + 1) {
            *nl = '\0';
            if (std::strstr(line, "[stack]") == nullptr)
                continue;
            close(fd);
            return end_address(line);
        }
        // Keep the unfinished line for the next read.
        held = static_cast<size_t>(buffer + held - line);
        std::memmove(buffer, line, held);
        if (held == sizeof buffer - 1)
            held = 0;
    }
    close(fd);
    return 0;
}

} // namespace

uint64_t main_stack_end()
{
    static bool known = false;
    static uint64_t end = 0;
    if (!known) {
        known = true;
        end = read_stack_end();
    }
    return end;
}

// Below the lowest address its limit lets the stack reach, the kernel keeps
// a gap of 256 pages that no mapping may enter; a stack that runs out
// faults in it, or, with a large frame, a little below it.
uint64_t stack_guard_gap() { return 256 * 4096 + 65536; }

int64_t program_file(char* path, int64_t capacity)
{
    const ssize_t n = readlink("/proc/self/exe", path, static_cast<size_t>(capacity));
    return n > 0 && n < capacity ? n : 0;
}

// The kernel's link opens the running program's file itself, even renamed,
// deleted or with another file put at its path.
const char* program_file_name()
{
    constexpr const char* kProgramFile = "/proc/self/exe";
    return access(kProgramFile, F_OK) == 0 ? kProgramFile : nullptr;
}

// Without /proc (a root that has none mounted): the path execve was given
// (AT_EXECFN).
int64_t program_start_path(char* path, int64_t capacity)
{
    const auto* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (execfn == nullptr || execfn[0] == '\0' || capacity <= 1)
        return 0;
    size_t n = 0;
    if (execfn[0] != '/') {
        if (getcwd(path, static_cast<size_t>(capacity)) == nullptr || path[0] != '/')
            return 0;
        n = std::strlen(path);
        if (path[n - 1] != '/')
            path[n++] = '/';
    }
    const size_t name = strnlen(execfn, static_cast<size_t>(capacity));
    if (n + name >= static_cast<size_t>(capacity))
        return 0;
    std::memcpy(path + n, execfn, name);
    return static_cast<int64_t>(n + name);
}

bool system_fault_kind(const FaultSignal& s, FaultKind& kind)
{
    if (s.signo != SIGSEGV)
        return false;
    if (general_protection(s)) {
        kind = FaultKind::access_violation; // unless a privileged instruction
        return true;
    }
    if (s.system_code == SEGV_BNDERR) {
        kind = FaultKind::array_bounds_exceeded;
        return true;
    }
    return false;
}

// A general-protection fault: a privileged instruction, or an access
// through a non-canonical address.
bool general_protection(const FaultSignal& s) { return s.signo == SIGSEGV && s.system_code == SI_KERNEL; }

bool trapped_after_breakpoint(const FaultSignal& s) { return s.signo == SIGTRAP && s.system_code == SI_KERNEL; }

} // namespace rtl::posix
