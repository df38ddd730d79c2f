// The main thread's stack on a POSIX system: its limit, the room left on
// the stack a report runs on, and the stack of the reports' own. Its end is
// the system's own (posix::main_stack_end).
#include <csignal>
#include <cstddef>
#include <sys/mman.h>
#include <sys/resource.h>

#include <consolert/os/posix/system.h>
#include <consolert/platform/platform.h>
#include <consolert/platform/processor.h>

namespace rtl {

namespace {

// The stack of the reports' lookups: static, so that taking it needs no
// call to the system and costs nothing until a report is written. Its
// lowest page is made inaccessible when it is first used, so that a lookup
// that overran it would fault instead of writing over what lies below.
constexpr size_t kPage = 4096;
constexpr size_t kReportStackSize = size_t{256} * 1024;
alignas(kPage) unsigned char ReportStack[kReportStackSize];
bool report_stack_guarded = false;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool on_report_stack(uintptr_t here)
{
    const auto low = reinterpret_cast<uintptr_t>(ReportStack);
    return here >= low && here - low < kReportStackSize;
}

struct ReportJob {
    platform::ReportWork work;
    void* context;
};

// Runs on the reports' stack: even the first call to the system, which a
// lazily bound program resolves through the dynamic loader, is made there.
void run_report_job(void* job)
{
    // The sanitizers' own checks guard the stack there (a global's
    // neighbours are their red zones), and their leak check reads every
    // page of the program's data, which an inaccessible one would fault.
    if (!report_stack_guarded && !kSanitized)
        report_stack_guarded = mprotect(ReportStack, kPage, PROT_NONE) == 0;
    const ReportJob& j = *static_cast<const ReportJob*>(job);
    j.work(j.context);
}

} // namespace

void platform::run_on_report_stack(ReportWork work, void* context)
{
    if (on_report_stack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)))) {
        work(context);
        return;
    }
    ReportJob job{work, context};
    rtl_call_on_stack(run_report_job, &job, ReportStack + kReportStackSize);
}

uint64_t posix::main_stack_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return limit.rlim_cur;
}

uint64_t platform::stack_room()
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
    const uint64_t limit = posix::main_stack_limit();
    if (limit == UINT64_MAX)
        return UINT64_MAX;
    // A frame that does not lie within the limit's reach below the end of
    // the mapping is on some other stack (a thread's, an emulator's): its
    // room is not known.
    const uint64_t end = posix::main_stack_end();
    if (end == 0 || here > end || end - here >= limit)
        return UINT64_MAX;
    return limit - (end - here);
}

} // namespace rtl
