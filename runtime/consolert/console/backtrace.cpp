// The plain backtrace line and the frame walk of the error report.
#include <consolert/console/backtrace.h>

#include <consolert/console/channel.h>
#include <consolert/console/report.h>
#include <consolert/platform/platform.h>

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

bool SysBackTraceCallerStr(CodeAddress, int, ShortString&) { return false; }

BacktraceCallerHook BackTraceCallerStrFunc = SysBackTraceCallerStr;

namespace {

struct FrameDump {
    Channel* channel;
    bool on_standard_handle;
    int count;
};

// One frame's lines; the walk stops after MAX_FRAME_DUMP + 1 lines on a
// standard handle, after 257 on any other channel, the lines of inlined
// routines counted with the others.
bool dump_frame_line(void* context, CodeAddress return_address)
{
    FrameDump& dump = *static_cast<FrameDump*>(context);
    const int limit = dump.on_standard_handle ? MAX_FRAME_DUMP + 1 : 257;
    if (dump.count >= limit)
        return false;
    dump.count += 1 + write_backtrace_lines(*dump.channel, return_address, limit - dump.count - 1);
    return dump.count < limit;
}

} // namespace

// The platform walks the frames (the saved frame pointers on Linux, the
// unwind tables on Windows) and ends at the frame that calls the main
// routine; this side writes the lines and keeps their count.
void dump_stack(Channel& t, const void* frame, CodeAddress addr, int written)
{
    FrameDump dump{&t, platform::is_standard_handle(t.handle), written};
    platform::walk_stop_frames(addr, frame, dump_frame_line, &dump);
}

} // namespace rtl
