// Frame walks on Windows, with the image's unwind tables: for a code
// address RtlLookupFunctionEntry finds the unwind record of its routine, and
// RtlVirtualUnwind turns the context of that routine into its caller's. A
// code address without an unwind record is a leaf routine, which the walk
// steps out of as the processor's calling convention keeps its return
// address. The words the walk reads and sets in a context are where the
// processor's layout (processor::SavedContextLayout) says, asked once per
// walk: no register is named here, and no frame calls out of this layer.
//
// GCC for Windows keeps no chain of saved frame pointers (the frame register
// points into the frame, not at the caller's saved one), so both walks, the
// fault's and the stop's, go through the unwind tables.
#include <consolert/os/windows/frames.h>

#include <cstring>

#include <consolert/fault/fault_record.h>
#include <consolert/platform/platform.h>
#include <consolert/platform/processor.h>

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

// A word of a saved context, at the offset the layout gives.
uint64_t word_of(const CONTEXT& c, uint32_t offset)
{
    uint64_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&c) + offset, sizeof word);
    return word;
}

void set_word(CONTEXT& c, uint32_t offset, uint64_t word)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&c) + offset, &word, sizeof word);
}

// A walk over saved contexts: the thread's stack and where a context holds
// the words the walk reads.
struct ContextWalk {
    StackRange stack;
    processor::SavedContextLayout layout;

    uint64_t ip_of(const CONTEXT& c) const { return word_of(c, layout.ip); }
    uint64_t sp_of(const CONTEXT& c) const { return word_of(c, layout.sp); }
    uint64_t fp_of(const CONTEXT& c) const { return word_of(c, layout.fp); }

    // Unwinds one frame of `c`: afterwards `c` is the caller's context, its
    // instruction pointer the return address into the caller. Fails when
    // the stack pointer lies outside the stack, or does not move up.
    bool unwind_frame(CONTEXT& c) const
    {
        const uint64_t sp = sp_of(c);
        if (sp < stack.low || sp >= stack.high || stack.high - sp < 8 || sp % 8 != 0)
            return false;
        const uint64_t ip = ip_of(c);
        DWORD64 image_base = 0;
        RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(ip, &image_base, nullptr);
        if (entry != nullptr) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, ip, entry, &c, &handler_data, &establisher, nullptr);
        } else {
            // A leaf routine: the return address where the call left it.
            set_word(c, layout.ip, *reinterpret_cast<const uint64_t*>(sp + layout.leaf_return_slot));
            set_word(c, layout.sp, sp + layout.leaf_caller_sp);
        }
        return sp_of(c) > sp;
    }
};

// The fault's walk works on a copy of the faulting context; kept out of the
// stack, which may have little room left (a stack overflow).
CONTEXT FaultWalk;

} // namespace

// The list starts with the return address into the faulting routine's
// caller; the record keeps those the frame-list rule keeps.
void GetBacktrace(const FaultContext& context, SystemFault& fault)
{
    fault.walked_count = 0;
    FaultWalk = *context.saved;
    const ContextWalk walk{thread_stack(), context.layout};
    for (int step = 0; step < kMaxSteps; ++step) {
        if (!walk.unwind_frame(FaultWalk) || !fault.add_walked_frame(walk.ip_of(FaultWalk), walk.fp_of(FaultWalk)))
            return;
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
    const ContextWalk walk{thread_stack(), processor::saved_context_layout()};
    const auto frame = reinterpret_cast<uint64_t>(error_frame);
    bool in_error_routine = false;
    for (int step = 0; step < kMaxSteps; ++step) {
        const uint64_t callee_sp = walk.sp_of(c);
        if (!walk.unwind_frame(c) || walk.ip_of(c) == 0)
            return;
        // The error frame is the frame address of the routine that asked
        // for the stop, which lies in that routine's frame: from its stack
        // pointer up to its caller's. (GCC gives the frame register, which
        // points into the frame; clang the stack pointer after the
        // prologue.)
        if (!in_error_routine) {
            in_error_routine = walk.ip_of(c) == error_addr && callee_sp <= frame && frame < walk.sp_of(c);
            continue;
        }
        if (!line(context, walk.ip_of(c)) || walk.fp_of(c) == 0)
            return;
    }
}

} // namespace rtl
