// The frames of a stop's report on Linux: every routine keeps a frame
// pointer, so the frames form a chain in which each one holds its caller's
// frame at its base and the return address into the caller in the word
// above it.
#include <consolert/platform/platform.h>

#include <consolert/console/backtrace.h>

namespace rtl::platform {

// The error frame is the frame of the routine that asked for the stop; the
// routine that `error_addr` lies in has the frame saved at its base. The
// walk ends at a zero return address or frame (the entry clears the frame
// register before it calls the main routine), or at a frame that does not
// lie above the previous one and below the top of the stack.
[[gnu::noinline]] void walk_stop_frames(CodeAddress, const void* error_frame, FrameLine line, void* context)
{
    if (error_frame == nullptr)
        return;
    const auto* current = static_cast<void* const*>(*static_cast<void* const*>(error_frame));
    const auto* previous = static_cast<void* const*>(__builtin_frame_address(0));
    while (current > previous && static_cast<const void*>(current) < stack_top) {
        previous = current;
        const auto return_address = reinterpret_cast<CodeAddress>(current[1]);
        current = static_cast<void* const*>(current[0]);
        if (return_address == 0 || !line(context, return_address) || current == nullptr)
            return;
    }
}

} // namespace rtl::platform
