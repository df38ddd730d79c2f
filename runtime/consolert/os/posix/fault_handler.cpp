// The default fault handler on a POSIX system. Processor faults arrive as
// signals: SIGFPE, SIGSEGV, SIGBUS, SIGILL and SIGTRAP, taken on the main
// thread on an alternate signal stack so that an exhausted stack can still
// be reported. The handler gathers all the signal tells (its kind, the
// saved registers and status flags, the faulting instruction's answers,
// the callers' frames) and hands it to fault/, which makes the record; the
// main thread then leaves the faulting code for good with siglongjmp to
// the frame that guards the main routine, which writes the fault report on
// StdOut and ends through Halt. Another thread, with no such frame, writes
// the report from its handler. SIGINT keeps the system's default action.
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

// Set on the thread that runs the main routine under the guard.
thread_local bool GuardedThread;

// A variable of each thread's own: its address tells the threads apart.
thread_local char ThreadMark;

// While a thread gathers its fault, where a second fault on it cuts that
// work short.
thread_local sigjmp_buf* GatheringCut;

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

// Runs one step of the gathering so that a second fault inside it ends
// that step, not the handler: the fault keeps what the step had gathered.
template <typename Step>
void cut_short(Step step)
{
    sigjmp_buf cut;
    if (sigsetjmp(cut, 0) == 0) {
        GatheringCut = &cut;
        step();
    }
    GatheringCut = nullptr;
}

// Turns the signal into the fault the handler hands over: what the signal
// tells, then what the processor tells in one step (the saved registers and
// status flags, the unwinder's number of the frame register, the faulting
// instruction's answers that the signal's row asks for), then the stack's
// answer, the C library and the callers' frames. Reading the instruction
// and walking the frames read the faulting code and stack: a second fault
// cuts each short. Another thread's stack is not known: its faults are
// never a stack exhaustion, and its frames come from the unwinder alone.
void gather_signal(int signo, const siginfo_t& info, const ucontext_t& uc, SystemFault& fault)
{
    const FaultSignal signal{signo, info.si_code, reinterpret_cast<uint64_t>(info.si_addr)};
    fault.kind = signal_fault_kind(signal);
    const InstructionQuestions asked = instruction_questions(signal);
    fault.main_thread = GuardedThread;
    fault.thread = reinterpret_cast<uint64_t>(&ThreadMark);
    int frame_register = 0;
    cut_short([&] {
        fault.regs = processor::registers_of_context(&uc);
        fault.address = fault.regs.ip;
        fault.status_flags = processor::status_flags(fault.regs.fp_settings);
        frame_register = processor::unwind_frame_register();
        if (asked.divisor)
            fault.division_overflow = processor::is_division_overflow(fault.regs);
        if (asked.privileged)
            fault.privileged_instruction =
                processor::is_privileged_instruction(reinterpret_cast<const uint8_t*>(fault.regs.ip));
        if (asked.breakpoint)
            fault.address = processor::trap_address(fault.regs);
    });
    const StackRegion stack = fault.main_thread ? main_stack_region() : StackRegion{0, 0};
    fault.stack_exhausted = is_stack_exhaustion(signal, fault.kind, stack);
    fault.in_c_library = platform::in_c_library(fault.address);
    cut_short([&] { GetBacktrace(FaultContext{fault.regs, stack.high, frame_register}, fault); });
}

// The faulting thread goes no further; the thread that handles the first
// fault ends the process.
[[noreturn]] void wait_for_the_end()
{
    for (;;)
        pause();
}

extern "C" void rtl_fault_handler(int signo, siginfo_t* info, void* context)
{
    if (GatheringCut != nullptr)
        siglongjmp(*GatheringCut, 1);
    SystemFault fault{};
    gather_signal(signo, *info, *static_cast<const ucontext_t*>(context), fault);
    switch (take_fault(fault)) {
    case FaultMeeting::first:
    case FaultMeeting::again: break;
    case FaultMeeting::elsewhere: wait_for_the_end();
    case FaultMeeting::ignored: return; // goes on at the faulting instruction
    }
    set_handler_state(HandlerState::reporting);
    // The main thread leaves the faulting frames for the guarding one;
    // another thread has none, and reports from here.
    if (fault.main_thread)
        siglongjmp(Guard, 1);
    end_with_fault(FirstFault);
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
    GuardedThread = true;
    GuardedTop =
        reinterpret_cast<uint64_t>(platform::stack_top != nullptr ? platform::stack_top : __builtin_frame_address(0));
    MainStackLimit = posix::main_stack_limit();
    install_fault_handler();
    if (sigsetjmp(Guard, 1) != 0)
        end_with_fault(FirstFault);
    Halt(rtl_call_with_cleared_frame(main_routine));
}

} // namespace rtl
