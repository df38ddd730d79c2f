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

#include <consolert/console/backtrace.h>
#include <consolert/console/stop.h>
#include <consolert/fault/fault_record.h>
#include <consolert/fault/fpu.h>
#include <consolert/platform/linux/fault_frames.h>
#include <consolert/platform/linux/fault_table.h>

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

enum class HandlerState : uint8_t { armed, recording, reporting };

sigjmp_buf Guard;
sigjmp_buf RecordingCut;
volatile sig_atomic_t State = static_cast<sig_atomic_t>(HandlerState::armed);
FaultRecord Record;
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

InsnRegisters registers_of(const mcontext_t& m)
{
    InsnRegisters r{};
    r.gpr[0] = static_cast<uint64_t>(m.gregs[REG_RAX]);
    r.gpr[1] = static_cast<uint64_t>(m.gregs[REG_RCX]);
    r.gpr[2] = static_cast<uint64_t>(m.gregs[REG_RDX]);
    r.gpr[3] = static_cast<uint64_t>(m.gregs[REG_RBX]);
    r.gpr[4] = static_cast<uint64_t>(m.gregs[REG_RSP]);
    r.gpr[5] = static_cast<uint64_t>(m.gregs[REG_RBP]);
    r.gpr[6] = static_cast<uint64_t>(m.gregs[REG_RSI]);
    r.gpr[7] = static_cast<uint64_t>(m.gregs[REG_RDI]);
    r.gpr[8] = static_cast<uint64_t>(m.gregs[REG_R8]);
    r.gpr[9] = static_cast<uint64_t>(m.gregs[REG_R9]);
    r.gpr[10] = static_cast<uint64_t>(m.gregs[REG_R10]);
    r.gpr[11] = static_cast<uint64_t>(m.gregs[REG_R11]);
    r.gpr[12] = static_cast<uint64_t>(m.gregs[REG_R12]);
    r.gpr[13] = static_cast<uint64_t>(m.gregs[REG_R13]);
    r.gpr[14] = static_cast<uint64_t>(m.gregs[REG_R14]);
    r.gpr[15] = static_cast<uint64_t>(m.gregs[REG_R15]);
    r.rip = static_cast<uint64_t>(m.gregs[REG_RIP]);
    return r;
}

// The breakpoint instruction traps after it has run: the saved instruction
// pointer is the next instruction. The fault address is the breakpoint's.
uint64_t fault_address(const FaultSignal& s)
{
    if (s.signo == SIGTRAP && s.kind == SI_KERNEL && s.regs.rip != 0 &&
        *reinterpret_cast<const uint8_t*>(s.regs.rip - 1) == 0xCC)
        return s.regs.rip - 1;
    return s.regs.rip;
}

// Makes the fault record. Everything that reads the faulting code or stack
// runs after the record holds what is known from the signal alone, so that a
// second fault in it (cut off through RecordingCut) still leaves a record.
void make_fault_record(int signo, const siginfo_t& info, const ucontext_t& uc)
{
    const mcontext_t& m = uc.uc_mcontext;
    FaultSignal s{};
    s.signo = signo;
    s.kind = info.si_code;
    s.data_address = reinterpret_cast<uint64_t>(info.si_addr);
    s.regs = registers_of(m);
    s.mxcsr = m.fpregs != nullptr ? m.fpregs->mxcsr : DefaultMXCSR;

    Record.address = s.regs.rip;
    Record.row = {signo == SIGFPE ? code_from_status_flags(s.mxcsr) : uint16_t{255}, signo == SIGFPE};
    Record.frame_count = 0;
    Record.mxcsr = s.mxcsr;
    Record.x87_control = m.fpregs != nullptr ? m.fpregs->cwd : Default8087CW;

    if (sigsetjmp(RecordingCut, 0) == 0) {
        Record.row = fault_row(s, MainStack);
        Record.address = fault_address(s);
    }
    if (sigsetjmp(RecordingCut, 0) == 0) {
        const FaultContext context{s.regs.rip, s.regs.gpr[4], s.regs.gpr[5], MainStack.high};
        GetBacktrace(context, Record.frames, Record.frame_count);
    }
}

extern "C" void rtl_fault_handler(int signo, siginfo_t* info, void* context)
{
    switch (static_cast<HandlerState>(State)) {
    case HandlerState::recording:
        // A fault while the record is made: keep what it holds.
        siglongjmp(RecordingCut, 1);
    case HandlerState::reporting:
        // A fault while the report is written: end with the first fault's code.
        platform::exit_process(Record.row.code);
    case HandlerState::armed: break;
    }
    State = static_cast<sig_atomic_t>(HandlerState::recording);
    make_fault_record(signo, *info, *static_cast<const ucontext_t*>(context));
    State = static_cast<sig_atomic_t>(HandlerState::reporting);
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
    MainStack = main_stack_region(stack_top != nullptr ? stack_top : __builtin_frame_address(0));
    install_fault_handler();
    if (sigsetjmp(Guard, 1) != 0)
        end_with_fault(Record);
    rtl_call_with_cleared_frame(main_routine);
    do_exit();
}

} // namespace rtl
