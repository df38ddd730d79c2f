// The default fault handler on Linux. Processor faults arrive as signals:
// SIGFPE, SIGSEGV, SIGBUS, SIGILL and SIGTRAP, each taken on an alternate
// signal stack so that an exhausted stack can still be reported. The
// handler makes the fault record (the faulting instruction's address, the
// run-time error of the fault code table, the callers' return addresses)
// and leaves the faulting code for good with siglongjmp to the frame that
// guards the main routine, which writes the fault report on StdOut and ends
// through Halt. SIGINT keeps the system's default action.
#include <consolert/platform/platform.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <consolert/console/stop.h>
#include <consolert/fault/fault_record.h>
#include <consolert/fault/handler_state.h>
#include <consolert/os/linux/fault_table.h>
#include <consolert/os/linux/frames.h>
#include <consolert/platform/processor.h>

extern "C" int rtl_call_with_cleared_frame(rtl::platform::MainRoutine routine);

namespace rtl {

namespace {

constexpr int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP};

// Room for the kernel's signal frame (with the full extended register
// state) and for the unwinder that walks the faulting stack from here.
constexpr size_t kAltStackSize = size_t{64} * 1024;
alignas(64) unsigned char AltStack[kAltStackSize];

// Below the lowest address its limit lets the stack reach, the kernel keeps
// a gap of 256 pages that no mapping may enter; a stack that runs out
// faults in it, or, with a large frame, a little below it.
constexpr uint64_t kStackGuardGap = 256 * 4096 + 65536;
// A stack without a limit is taken to reach no further than this.
constexpr uint64_t kLargestStack = uint64_t{1} << 36;

sigjmp_buf Guard;
sigjmp_buf RecordingCut;
StackRegion MainStack;

StackRegion main_stack_region(const void* top)
{
    rlimit limit{};
    uint64_t size = kLargestStack;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size)
        size = limit.rlim_cur;
    const auto high = reinterpret_cast<uint64_t>(top);
    const uint64_t reach = size + kStackGuardGap;
    return {high > reach ? high - reach : 0, high};
}

// A breakpoint traps after it has run: the fault address is the
// breakpoint's, not the saved instruction pointer.
uint64_t fault_address(const FaultSignal& s)
{
    if (s.signo == SIGTRAP && s.kind == SI_KERNEL)
        return processor::trap_address(s.regs);
    return s.regs.ip;
}

// Makes the fault record. Everything that reads the faulting code or stack
// runs after the record holds what is known from the signal alone, so that a
// second fault in it (cut off through RecordingCut) still leaves a record.
void make_fault_record(int signo, const siginfo_t& info, const ucontext_t& uc)
{
    FaultSignal s{};
    s.signo = signo;
    s.kind = info.si_code;
    s.data_address = reinterpret_cast<uint64_t>(info.si_addr);
    s.regs = processor::registers_of_context(&uc);

    FaultRecord& record = FirstFault;
    record.address = s.regs.ip;
    record.row = {signo == SIGFPE ? processor::code_from_status_flags(s.regs.fp_settings) : uint16_t{255},
                  signo == SIGFPE};
    record.frame_count = 0;
    record.fp_settings = s.regs.fp_settings;

    if (sigsetjmp(RecordingCut, 0) == 0) {
        record.row = fault_row(s, MainStack);
        record.address = fault_address(s);
    }
    if (sigsetjmp(RecordingCut, 0) == 0) {
        const FaultContext context{s.regs, MainStack.high};
        GetBacktrace(context, record);
    }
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
    make_fault_record(signo, *info, *static_cast<const ucontext_t*>(context));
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
    MainStack = main_stack_region(platform::stack_top != nullptr ? platform::stack_top : __builtin_frame_address(0));
    install_fault_handler();
    if (sigsetjmp(Guard, 1) != 0)
        end_with_fault(FirstFault);
    Halt(rtl_call_with_cleared_frame(main_routine));
}

} // namespace rtl
