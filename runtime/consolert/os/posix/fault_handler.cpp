// The default fault handler on a POSIX system. Processor faults arrive as signals:
// SIGFPE, SIGSEGV, SIGBUS, SIGILL and SIGTRAP, each taken on an alternate
// signal stack so that an exhausted stack can still be reported. The
// handler makes the fault record (the faulting instruction's address, the
// run-time error of the fault code table, the callers' return addresses)
// and leaves the faulting code for good with siglongjmp to the frame that
// guards the main routine, which writes the fault report on StdOut and ends
// through Halt. SIGINT keeps the system's default action.
#include <consolert/platform/platform.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <ucontext.h>
#include <unistd.h>

#include <consolert/console/stop.h>
#include <consolert/fault/fault_record.h>
#include <consolert/fault/handler_state.h>
#include <consolert/os/posix/fault_table.h>
#include <consolert/os/posix/frames.h>
#include <consolert/os/posix/system.h>
#include <consolert/platform/processor.h>

namespace rtl {

namespace {

constexpr int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP};

// Room for the kernel's signal frame (with the full extended register
// state) and for the unwinder that walks the faulting stack from here.
constexpr size_t kAltStackSize = size_t{64} * 1024;
alignas(64) unsigned char AltStack[kAltStackSize];

// A stack without a limit is taken to reach no further than this.
constexpr uint64_t kLargestStack = uint64_t{1} << 36;

sigjmp_buf Guard;
sigjmp_buf RecordingCut;

// The top of the guarded frames and the stack's limit, as the main routine
// starts.
uint64_t GuardedTop;
uint64_t MainStackLimit;

// The main thread's stack as far as its limit lets it grow down from its
// end, and the system's guard gap below that.
StackRegion main_stack_region()
{
    uint64_t high = posix::main_stack_end();
    if (high == 0)
        high = GuardedTop;
    const uint64_t reach = std::min(MainStackLimit, kLargestStack) + posix::stack_guard_gap();
    return {high > reach ? high - reach : 0, high};
}

const SystemFault& system_fault(const void* context) { return *static_cast<const SystemFault*>(context); }

FaultKind read_kind(const void* context, CodeAddress& address)
{
    const FaultKind kind = fault_kind(system_fault(context));
    address = fault_address(system_fault(context));
    return kind;
}

void read_frames(const void* context, FaultRecord& record)
{
    const SystemFault& s = system_fault(context);
    GetBacktrace(FaultContext{s.regs, s.stack.high}, record);
}

// A second fault inside the step comes back here through RecordingCut.
void cut_short(void (*step)(FaultRecord&, const FaultSource&), FaultRecord& record, const FaultSource& source)
{
    if (sigsetjmp(RecordingCut, 0) == 0)
        step(record, source);
}

// Makes the fault record from what the signal tells: the kind known from
// its number alone comes first (a floating-point fault takes its code from
// the status flags until its si_code is read).
void record_signal(int signo, const siginfo_t& info, const ucontext_t& uc)
{
    SystemFault s{};
    s.signo = signo;
    s.kind = info.si_code;
    s.data_address = reinterpret_cast<uint64_t>(info.si_addr);
    s.regs = processor::registers_of_context(&uc);
    s.stack = main_stack_region();
    const FaultSource source{
        s.regs.ip, s.regs.fp_settings, signo == SIGFPE ? FaultKind::float_by_status_flags : FaultKind::other,
        &s,        read_kind,          read_frames,
        cut_short};
    make_fault_record(FirstFault, source);
}

extern "C" void rtl_fault_handler(int signo, siginfo_t* info, void* context)
{
    switch (meet_fault()) {
    case HandlerState::recording:
    case HandlerState::unwinding:
        // A fault while the record is made: keep what it holds.
        siglongjmp(RecordingCut, 1);
    case HandlerState::reporting: // ended by meet_fault
    case HandlerState::armed: break;
    }
    set_handler_state(HandlerState::recording);
    record_signal(signo, *info, *static_cast<const ucontext_t*>(context));
    set_handler_state(HandlerState::reporting);
    siglongjmp(Guard, 1);
}

void install_fault_handler()
{
    stack_t alt{};
    alt.ss_sp = AltStack;
    alt.ss_size = sizeof AltStack;
    sigaltstack(&alt, nullptr);

    // SA_NODEFER: a second fault inside the handler reaches it again instead
    // of killing the process, so that the handler can cut its work short.
    struct sigaction action {};
    action.sa_sigaction = rtl_fault_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigset_t faults;
    sigemptyset(&faults);
    for (const int signo : kFaultSignals) {
        sigaction(signo, &action, nullptr);
        sigaddset(&faults, signo);
    }
    // A fault signal blocked when the process started would kill it.
    sigprocmask(SIG_UNBLOCK, &faults, nullptr);
}

} // namespace

[[noreturn]] void platform::run_guarded(platform::MainRoutine main_routine)
{
    GuardedTop =
        reinterpret_cast<uint64_t>(platform::stack_top != nullptr ? platform::stack_top : __builtin_frame_address(0));
    MainStackLimit = posix::main_stack_limit();
    install_fault_handler();
    if (sigsetjmp(Guard, 1) != 0)
        end_with_fault(FirstFault);
    Halt(rtl_call_with_cleared_frame(main_routine));
}

} // namespace rtl
