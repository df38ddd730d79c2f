// Frame walks on Windows x86-64, with the image's unwind tables: for a code
// address RtlLookupFunctionEntry finds the unwind record of its routine, and
// RtlVirtualUnwind turns the context of that routine into its caller's. A
// code address without an unwind record is a leaf routine: its return
// address is the word at the stack pointer.
//
// GCC for Windows keeps no chain of saved frame pointers (the frame register
// points into the frame, not at the caller's saved one), so both walks, the
// fault's and the stop's, go through the unwind tables.
#include <consolert/platform/windows/frames.h>

#include <consolert/fault/fault_record.h>
#include <consolert/platform/platform.h>

namespace rtl {

namespace {

// The walks read nothing outside the thread's stack.
struct StackRange {
    uint64_t low;
    uint64_t high;
};

StackRange thread_stack()
{
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return {low, high};
}

// A walk stops after this many frames, whatever the stack holds.
constexpr int kMaxSteps = 4096;

// Unwinds one frame of `c`: afterwards `c` is the caller's context, its
// instruction pointer the return address into the caller. Fails when the
// stack pointer lies outside the stack, or does not move up.
bool unwind_frame(CONTEXT& c, const StackRange& stack)
{
    const uint64_t rsp = c.Rsp;
    if (rsp < stack.low || rsp >= stack.high || stack.high - rsp < 8 || rsp % 8 != 0)
        return false;
    DWORD64 image_base = 0;
    RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(c.Rip, &image_base, nullptr);
    if (entry != nullptr) {
        void* handler_data = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, c.Rip, entry, &c, &handler_data, &establisher, nullptr);
    } else {
        c.Rip = *reinterpret_cast<const DWORD64*>(rsp);
        c.Rsp = rsp + 8;
    }
    return c.Rsp > rsp;
}

// The fault's walk works on a copy of the faulting context; kept out of the
// stack, which may have little room left (a stack overflow).
CONTEXT FaultWalk;

} // namespace

// The list starts with the return address into the faulting routine's
// caller. While it is empty, a return address whose unwound context has a
// frame register of 0 is skipped: that is the frame that calls the main
// routine, met first when the main routine itself faulted.
void GetBacktrace(const CONTEXT& faulting, CodeAddress* frames, int32_t& count)
{
    count = 0;
    FaultWalk = faulting;
    const StackRange stack = thread_stack();
    for (int step = 0; step < kMaxSteps; ++step) {
        if (!unwind_frame(FaultWalk, stack))
            return;
        const uint64_t return_address = FaultWalk.Rip;
        if (return_address == 0 || count >= RaiseMaxFrameCount)
            return;
        if (count == 0 && FaultWalk.Rbp == 0)
            continue;
        frames[count] = return_address;
        ++count;
    }
}

// The walk starts here, unwinds up to the frame of the routine that asked
// for the stop (its frame register is `error_frame`, its return address
// `error_addr`), then gives one return address per caller. The frame that
// calls the main routine has its frame register cleared: the walk ends with
// the return address into it.
[[gnu::noinline]] void platform::walk_stop_frames(CodeAddress error_addr, const void* error_frame, FrameLine line,
                                                  void* context)
{
    CONTEXT c;
    RtlCaptureContext(&c);
    const StackRange stack = thread_stack();
    const auto frame = reinterpret_cast<uint64_t>(error_frame);
    bool in_error_routine = false;
    for (int step = 0; step < kMaxSteps; ++step) {
        const uint64_t callee_frame = c.Rbp;
        if (!unwind_frame(c, stack) || c.Rip == 0)
            return;
        if (!in_error_routine) {
            in_error_routine = c.Rip == error_addr && callee_frame == frame;
            continue;
        }
        if (!line(context, c.Rip) || c.Rbp == 0)
            return;
    }
}

} // namespace rtl
