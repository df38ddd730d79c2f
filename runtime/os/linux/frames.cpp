// The frames of a fault, found with the toolchain's unwinder and the unwind
// tables of every routine. Called from the signal handler, the unwinder
// walks the handler's own frames, then the kernel's signal frame (the
// restorer's unwind record describes the saved context), and so reaches the
// faulting routine at the saved instruction pointer; every frame after that
// one is a caller. Since the unwind tables describe every instruction, a
// fault in a leaf routine or on a routine's first instruction unwinds right.
//
// Code without an unwind record is taken for a leaf routine: its return
// address is the word at the stack pointer, and the callers follow from the
// chain of saved frame pointers (every routine of the system keeps one).
#include <consolert/platform/linux/fault_frames.h>

#include <unwind.h>

namespace rtl {

namespace {

constexpr int kFrameRegister = 6; // rbp in the unwinder's numbering

// Appends one return address by the rules of the frame list: the list ends
// at a zero return address or when it is full; while it is empty, a return
// address whose unwound frame register is 0 is skipped. Returns whether the
// list takes more.
bool add_frame(CodeAddress* frames, int32_t& count, uint64_t return_address, uint64_t frame_register)
{
    if (return_address == 0 || count >= RaiseMaxFrameCount)
        return false;
    if (count == 0 && frame_register == 0)
        return true;
    frames[count] = return_address;
    ++count;
    return count < RaiseMaxFrameCount;
}

struct Walk {
    const FaultContext* context;
    CodeAddress* frames;
    int32_t* count;
    bool at_fault;   // the faulting routine's frame has been met
    bool past_fault; // and the unwinder went beyond it
};

_Unwind_Reason_Code trace_frame(_Unwind_Context* unwound, void* arg)
{
    auto& walk = *static_cast<Walk*>(arg);
    int resumes_here = 0; // set for the frame a signal interrupted
    const uint64_t ip = _Unwind_GetIPInfo(unwound, &resumes_here);
    if (!walk.at_fault) {
        walk.at_fault = resumes_here != 0 && ip == walk.context->rip;
        return _URC_NO_REASON;
    }
    walk.past_fault = true;
    const uint64_t frame_register = _Unwind_GetGR(unwound, kFrameRegister);
    if (!add_frame(walk.frames, *walk.count, ip, frame_register))
        return _URC_END_OF_STACK;
    return _URC_NO_REASON;
}

// A stack word the walk may read: aligned, between the faulting stack
// pointer and the top of the stack.
bool is_stack_word(uint64_t address, const FaultContext& c)
{
    return address % 8 == 0 && address >= c.rsp && address < c.stack_high && c.stack_high - address >= 8;
}

uint64_t stack_word(uint64_t address) { return *reinterpret_cast<const uint64_t*>(address); }

// The frames from the saved frame pointers. For a leaf routine the first
// return address is the word at the stack pointer and the frame register
// still holds the caller's frame; otherwise it holds the faulting routine's.
void walk_frame_chain(const FaultContext& c, bool leaf, CodeAddress* frames, int32_t& count)
{
    uint64_t frame = c.rbp;
    if (leaf) {
        if (!is_stack_word(c.rsp, c) || !add_frame(frames, count, stack_word(c.rsp), frame))
            return;
    }
    uint64_t previous = 0;
    while (frame > previous && is_stack_word(frame, c) && is_stack_word(frame + 8, c)) {
        previous = frame;
        const uint64_t return_address = stack_word(frame + 8);
        frame = stack_word(frame);
        if (!add_frame(frames, count, return_address, frame))
            return;
    }
}

} // namespace

[[gnu::noinline]] void GetBacktrace(const FaultContext& context, CodeAddress* frames, int32_t& count)
{
    count = 0;
    Walk walk{&context, frames, &count, false, false};
    _Unwind_Backtrace(trace_frame, &walk);
    if (!walk.past_fault)
        walk_frame_chain(context, walk.at_fault, frames, count);
}

} // namespace rtl
