// The main thread's stack on a POSIX system: its limit, and the room left
// on the stack a report runs on. Its end is the system's own
// (posix::main_stack_end).
#include <csignal>
#include <sys/resource.h>

#include <consolert/os/posix/system.h>
#include <consolert/platform/platform.h>

namespace rtl {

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
