// The line-information reader's file reads, libraries and stack room on
// Linux.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <consolert/platform/platform.h>

// The processor's stub (guard_linux.S): calls `routine` with `context` on
// the stack that ends at `stack_end`, then comes back to the caller's.
extern "C" void rtl_call_on_stack(rtl::platform::ReportWork routine, void* context, void* stack_end);

namespace rtl::platform {

bool regular_file(const char* path, uint64_t& size)
{
    size = 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

int64_t open_file(const char* path, uint64_t& size)
{
    size = 0;
    // O_NONBLOCK: opening a FIFO neither waits for a writer nor, once the
    // type check below has turned it away, leaves anything waiting.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    // A descriptor above 2, so that a closed standard stream is never taken
    // over by a debug file.
    if (fd <= STDERR_FILENO) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        if (high < 0)
            return -1;
        fd = high;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

int64_t read_file(int64_t file, uint64_t offset, uint8_t* out, uint64_t n)
{
    ssize_t got;
    do {
        got = pread(static_cast<int>(file), out, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

void close_file(int64_t file)
{
    if (file >= 0)
        close(static_cast<int>(file));
}

bool is_path_separator(char c) { return c == '/'; }

bool is_absolute_path(std::string_view path) { return !path.empty() && path[0] == '/'; }

void* load_library(SystemLibrary library)
{
    // The names of the libraries' ABI versions, as the dynamic loader finds
    // them (the same search as for the program's own libraries).
    const char* name = library == SystemLibrary::zlib ? "libz.so.1" : "libzstd.so.1";
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* library_function(void* library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }

namespace {

// The end of the main thread's stack mapping ("[stack]" in
// /proc/self/maps), 0 when it cannot be read. Read once, with a buffer of
// its own: the stack may be nearly spent when it is asked for.
uintptr_t main_stack_end()
{
    static bool known = false;
    static uintptr_t end = 0;
    if (known)
        return end;
    known = true;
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
            const char* dash = std::strchr(line, '-');
            uintptr_t value = 0;
            for (const char* c = dash != nullptr ? dash + 1 : ""; *c != ' ' && *c != '\0'; ++c) {
                const int digit = *c >= 'a' ? *c - 'a' + 10 : *c - '0';
                value = value << 4 | static_cast<uintptr_t>(digit & 15);
            }
            end = value;
            close(fd);
            return end;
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

// The stack of the reports' lookups: static, so that taking it needs no
// call to the system and costs nothing until a report is written. Its
// lowest page is made inaccessible when it is first used, so that a lookup
// that overran it would fault instead of writing over what lies below.
constexpr size_t kPage = 4096;
constexpr size_t kReportStackSize = size_t{256} * 1024;
alignas(kPage) unsigned char ReportStack[kReportStackSize];
bool report_stack_guarded = false;

bool on_report_stack(uintptr_t here)
{
    const auto low = reinterpret_cast<uintptr_t>(ReportStack);
    return here >= low && here - low < kReportStackSize;
}

struct ReportJob {
    ReportWork work;
    void* context;
};

// Runs on the reports' stack: even the first call to the system, which a
// lazily bound program resolves through the dynamic loader, is made there.
void run_report_job(void* job)
{
    if (!report_stack_guarded)
        report_stack_guarded = mprotect(ReportStack, kPage, PROT_NONE) == 0;
    const ReportJob& j = *static_cast<const ReportJob*>(job);
    j.work(j.context);
}

} // namespace

void run_on_report_stack(ReportWork work, void* context)
{
    if (on_report_stack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)))) {
        work(context);
        return;
    }
    ReportJob job{work, context};
    rtl_call_on_stack(run_report_job, &job, ReportStack + kReportStackSize);
}

uint64_t stack_room()
{
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (on_report_stack(here))
        return here - reinterpret_cast<uintptr_t>(ReportStack + kPage);
    // On the alternate stack of a fault: what is left of it.
    stack_t alt{};
    if (sigaltstack(nullptr, &alt) == 0 && (alt.ss_flags & SS_ONSTACK) != 0) {
        const auto low = reinterpret_cast<uintptr_t>(alt.ss_sp);
        return here > low ? here - low : 0;
    }
    // On the main thread's stack, which may grow down to its limit from the
    // end of its mapping.
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    // A frame that does not lie within the limit's reach below the end of
    // the mapping is on some other stack (a thread's, an emulator's): its
    // room is not known.
    const uintptr_t end = main_stack_end();
    if (end == 0 || here > end || end - here >= limit.rlim_cur)
        return UINT64_MAX;
    return limit.rlim_cur - (end - here);
}

} // namespace rtl::platform
