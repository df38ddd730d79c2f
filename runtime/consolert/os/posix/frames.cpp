// The frames of a fault and of a stop on a POSIX system.
//
// The frames of a fault are found with the toolchain's unwinder and the unwind
// tables of every routine. Called from the signal handler, the unwinder
// walks the handler's own frames, then the kernel's signal frame (the
// restorer's unwind record describes the saved context), and so reaches the
// faulting routine at the saved instruction pointer; every frame after that
// one is a caller. Since the unwind tables describe every instruction, a
// fault in a leaf routine or on a routine's first instruction unwinds right.
//
// Code without an unwind record is taken for a leaf routine: its return
// address is where the processor's calling convention keeps it on entry
// (processor::leaf_return_address), and the callers follow from the chain
// of saved frame pointers (every routine of the system keeps one).
#include <consolert/os/posix/frames.h>

#include <unwind.h>

#include <consolert/platform/platform.h>
#include <consolert/platform/processor.h>

namespace rtl {

namespace {

struct Walk {
    const FaultContext* context;
    SystemFault* fault;
    int frame_register; // in the unwinder's numbering
    bool at_fault;      // the faulting routine's frame has been met
    bool past_fault;    // and the unwinder went beyond it
};

_Unwind_Reason_Code trace_frame(_Unwind_Context* unwound, void* arg)
{
    auto& walk = *static_cast<Walk*>(arg);
    int resumes_here = 0; // set for the frame a signal interrupted
    const uint64_t ip = _Unwind_GetIPInfo(unwound, &resumes_here);
    if (!walk.at_fault) {
        walk.at_fault = resumes_here != 0 && ip == walk.context->regs.ip;
        return _URC_NO_REASON;
    }
    walk.past_fault = true;
    const uint64_t frame_register = _Unwind_GetGR(unwound, walk.frame_register);
    if (!walk.fault->add_walked_frame(ip, frame_register))
        return _URC_END_OF_STACK;
    return _URC_NO_REASON;
}

// A stack word the walk may read: aligned, between the faulting stack
// pointer and the top of the stack.
bool is_stack_word(uint64_t address, const FaultContext& c)
{
    return address % 8 == 0 && address >= c.regs.sp && address < c.stack_high && c.stack_high - address >= 8;
}

uint64_t stack_word(uint64_t address) { return *reinterpret_cast<const uint64_t*>(address); }

bool read_stack_word(uint64_t address, uint64_t& word, const void* context)
{
    if (!is_stack_word(address, *static_cast<const FaultContext*>(context)))
        return false;
    word = stack_word(address);
    return true;
}

// The frames from the saved frame pointers. For a leaf routine the first
// return address is the one it has not saved yet, and the frame register
// still holds the caller's frame; otherwise it holds the faulting routine's.
void walk_frame_chain(const FaultContext& c, bool leaf, SystemFault& fault)
{
    uint64_t frame = c.regs.fp;
    if (leaf) {
        uint64_t return_address = 0;
        if (!processor::leaf_return_address(c.regs, read_stack_word, &c, return_address) ||
            !fault.add_walked_frame(return_address, frame))
            return;
    }
    uint64_t previous = 0;
    while (frame > previous && is_stack_word(frame, c) && is_stack_word(frame + 8, c)) {
        previous = frame;
        const uint64_t return_address = stack_word(frame + 8);
        frame = stack_word(frame);
        if (!fault.add_walked_frame(return_address, frame))
            return;
    }
}

} // namespace

[[gnu::noinline]] void GetBacktrace(const FaultContext& context, SystemFault& fault)
{
    fault.walked_count = 0;
    Walk walk{&context, &fault, context.frame_register, false, false};
    _Unwind_Backtrace(trace_frame, &walk);
    if (!walk.past_fault)
        walk_frame_chain(context, walk.at_fault, fault);
}

// The frames of a stop's report: every routine keeps a frame pointer, so
// the frames form a chain in which each one holds its caller's frame at its
// base and the return address into the caller in the word above it.
//
// The error frame is the frame of the routine that asked for the stop; the
// routine that `error_addr` lies in has the frame saved at its base. The
// walk ends at a zero return address or frame (the entry clears the frame
// register before it calls the main routine), or at a frame that does not
// lie above the previous one and below the top of the stack.
[[gnu::noinline]] void platform::walk_stop_frames(CodeAddress, const void* error_frame, platform::FrameLine line,
                                                  void* context)
{
    if (error_frame == nullptr)
        return;
    const auto* current = static_cast<void* const*>(*static_cast<void* const*>(error_frame));
    const auto* previous = static_cast<void* const*>(__builtin_frame_address(0));
    while (current > previous && static_cast<const void*>(current) < platform::stack_top) {
        previous = current;
        const auto return_address = reinterpret_cast<CodeAddress>(current[1]);
        current = static_cast<void* const*>(current[0]);
        if (return_address == 0 || !line(context, return_address) || current == nullptr)
            return;
    }
}

} // namespace rtl
