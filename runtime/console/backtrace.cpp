// The plain backtrace line and the frame walk of the error report.
#include "runtime/console/backtrace.h"

#include "runtime/console/channel.h"
#include "runtime/console/report.h"
#include "runtime/platform/platform.h"

namespace rtl {

ShortString SysBackTraceStr(CodeAddress addr)
{
    ShortString line;
    line.length = 0;
    append(line, "  ");
    append_hex16(line, addr);
    return line;
}

BacktraceHook BackTraceStrFunc = SysBackTraceStr;
const void* stack_top;

// Follows the saved frame pointers: each frame holds the caller's frame at
// its base and the return address in the word above it. The walk ends at a
// zero return address or frame (the entry clears the frame register before
// it calls the main routine), at a frame that does not lie above the
// previous one and below the top of the stack, or after MAX_FRAME_DUMP + 1
// lines on a standard handle.
[[gnu::noinline]] void dump_stack(Channel& t, const void* frame)
{
    const bool is_standard_handle = platform::is_standard_handle(t.handle);
    const auto* current = static_cast<void* const*>(frame);
    const auto* previous = static_cast<void* const*>(__builtin_frame_address(0));
    int count = 0;
    while (current > previous && static_cast<const void*>(current) < stack_top) {
        previous = current;
        const auto return_address = reinterpret_cast<CodeAddress>(current[1]);
        current = static_cast<void* const*>(current[0]);
        if (return_address == 0)
            return;
        write_backtrace_line(t, return_address);
        if (current == nullptr)
            return;
        ++count;
        if ((is_standard_handle && count > MAX_FRAME_DUMP) || count > 256)
            return;
    }
}

} // namespace rtl
