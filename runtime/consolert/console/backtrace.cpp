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

namespace {

struct FrameDump {
    Channel* channel;
    bool on_standard_handle;
    int count;
};

// One frame line; the walk stops after MAX_FRAME_DUMP + 1 lines on a
// standard handle, after 257 on any other channel.
bool dump_frame_line(void* context, CodeAddress return_address)
{
    FrameDump& dump = *static_cast<FrameDump*>(context);
    write_backtrace_line(*dump.channel, return_address);
    ++dump.count;
    return !((dump.on_standard_handle && dump.count > MAX_FRAME_DUMP) || dump.count > 256);
}

} // namespace

// The platform walks the frames (the saved frame pointers on Linux, the
// unwind tables on Windows) and ends at the frame that calls the main
// routine; this side writes the lines and keeps their count.
void dump_stack(Channel& t, const void* frame, CodeAddress addr)
{
    FrameDump dump{&t, platform::is_standard_handle(t.handle), 0};
    platform::walk_stop_frames(addr, frame, dump_frame_line, &dump);
}

} // namespace rtl
