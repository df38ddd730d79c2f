#include <consolert/fault/handler_state.h>

#include <atomic>

#include <consolert/platform/platform.h>

namespace rtl {

FaultRecord FirstFault;

namespace {

// Lock-free, so that a signal handler may read and set them.
std::atomic<HandlerState> State{HandlerState::armed};
static_assert(std::atomic<HandlerState>::is_always_lock_free);

// The thread that handles the first fault, by the system's token for it;
// 0 while none does.
std::atomic<uint64_t> HandlingThread{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

} // namespace

HandlerState handler_state() { return State.load(); }

void set_handler_state(HandlerState state) { State.store(state); }

FaultMeeting take_fault(const SystemFault& fault)
{
    uint64_t handling = 0;
    if (!HandlingThread.compare_exchange_strong(handling, fault.thread)) {
        if (handling != fault.thread)
            return FaultMeeting::elsewhere;
        if (State.load() == HandlerState::reporting)
            platform::exit_process(FirstFault.error_code);
        return FaultMeeting::again;
    }
    if (is_ignored_fault(fault)) {
        HandlingThread.store(0);
        return FaultMeeting::ignored;
    }
    make_fault_record(FirstFault, fault);
    return FaultMeeting::first;
}

} // namespace rtl
