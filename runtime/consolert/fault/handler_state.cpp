#include <consolert/fault/handler_state.h>

#include <atomic>

#include <consolert/platform/platform.h>

namespace rtl {

FaultRecord FirstFault;

namespace {

// Lock-free, so that a signal handler may read and set it.
std::atomic<HandlerState> State{HandlerState::armed};
static_assert(std::atomic<HandlerState>::is_always_lock_free);

} // namespace

HandlerState handler_state() { return State.load(); }

void set_handler_state(HandlerState state) { State.store(state); }

HandlerState meet_fault()
{
    const HandlerState state = State.load();
    if (state == HandlerState::reporting)
        platform::exit_process(FirstFault.row.code);
    return state;
}

} // namespace rtl
