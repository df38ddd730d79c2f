// The run-time error stop and the exit sequence: error report on StdErr,
// flushes, module finalizations in reverse order, process exit.
//
// The sequence can be entered again before it ends: by the fault handler
// (through Halt) when a fault comes while the report is written or while a
// finalization runs, or by a stop raised inside the report. Each step is
// therefore begun once, and an entry goes on with the steps not yet begun; a
// report that is cut short stops after its last complete line.
//
// One thread ends the process: the first to begin the sequence. Another
// that stops or ends meanwhile waits for the process to end.
#include <consolert/console/stop.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <string_view>
#include <typeinfo>

#include <consolert/base/stop_frame.h>
#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>
#include <consolert/console/report.h>
#include <consolert/console/statement.h>
#include <consolert/platform/platform.h>

namespace rtl {

uint16_t ErrorCode;

namespace {

// The error report goes to StdErr (off, it would go to StdOut).
constexpr bool WriteErrorsToStdErr = true;

Channel& error_report_channel() { return WriteErrorsToStdErr ? StdErr : StdOut; }

const void* ErrorAddr;
const void* ErrorFrame;
int32_t ExitCode;

bool Entered;          // the runtime's entry ran
bool ReportOpen;       // the stop's report is being written on StdErr
bool Flushed;          // the flushes have begun
bool ProgramFinalized; // the program's finalization has begun
bool InProgramFinalization;

// Which thread ends the process: the first to claim it, for good.
std::atomic<bool> EndingClaimed;
thread_local bool ThisThreadEnds; // this thread has begun the exit sequence
thread_local bool OnMainThread;   // the thread that started the runtime

// The end goes at once to the process exit, without C's exit (a fault, an
// exception nothing caught, an end from another thread).
bool Quick;

// C's exit: not called; called by the exit sequence (its __wrap_exit has not
// yet seen it); running the program's static destructors and atexit handlers.
enum class CExit : uint8_t { none, called, running };
CExit CExitState;

// C's streams: how many of the two flushes of the exit sequence have begun,
// and whether a fault inside the C library leaves them alone.
int CStreamFlushes;
bool CStreamsLeftAlone;

Finalizer Finalizers[kMaxFinalizers];
int FinalizerCount;

void run_finalizers()
{
    // Each is taken off the list before it runs, so none runs twice.
    while (FinalizerCount > 0)
        Finalizers[--FinalizerCount]();
}

void write_error_report(Channel& t)
{
    ReportOpen = true;
    const auto addr = reinterpret_cast<CodeAddress>(ErrorAddr);
    write_report_line(t, ErrorCode, addr);
    const int callers = write_backtrace_lines(t, addr, MAX_FRAME_DUMP + 1);
    dump_stack(t, ErrorFrame, addr, callers);
    write_report_end(t);
    ReportOpen = false;
}

// Leaves the report being written where it stands. Its lines are handed to
// the system as each one ends, so what has been written ends at a line end;
// the bytes of the unfinished line, if any, are dropped, and so is an I/O
// error that the report's own writes left pending. The lookup behind the
// backtrace lines was left halfway, so every later line is the plain one.
void cut_report()
{
    if (!ReportOpen)
        return;
    ReportOpen = false;
    error_report_channel().bufpos = 0;
    PendingIOError = 0;
    BackTraceStrFunc = SysBackTraceStr;
    BackTraceCallerStrFunc = SysBackTraceCallerStr;
}

// The flush `point` (1 before the report, 2 after the program's
// finalization), once each. It is counted as begun before it runs, so that a
// fault inside it does not flush again.
void flush_c_streams(int point)
{
    if (CStreamsLeftAlone || CStreamFlushes >= point)
        return;
    CStreamFlushes = point;
    std::fflush(nullptr);
}

void flush_if_output(Channel& t)
{
    if (t.mode == ChannelMode::output && PendingIOError == 0 && t.flush != nullptr)
        t.flush(t);
}

[[noreturn]] void exit_sequence()
{
    flush_c_streams(1);
    if (ErrorAddr != nullptr)
        write_error_report(error_report_channel());

    if (!Flushed) {
        Flushed = true;
        flush_if_output(Output);
        flush_if_output(ErrOutput);
        flush_if_output(StdOut);
        flush_if_output(StdErr);
    }

    // Finalizations in the reverse order of the initializations: the
    // program's own first, then the program's static destructors and atexit
    // handlers (C's exit, which calls end_after_program last), then the
    // runtime's. The channels are not closed.
    if (!ProgramFinalized) {
        ProgramFinalized = true;
        InProgramFinalization = true;
        finalize_program();
        InProgramFinalization = false;
    }
    flush_c_streams(2);
    if (!Quick && CExitState == CExit::none) {
        CExitState = CExit::called;
        platform::exit_program(ExitCode);
    }
    run_finalizers();

    platform::exit_process(ExitCode);
}

// Nothing may abort the process while it ends. Should the standard library
// give up inside a report or a finalization (an exception that nothing
// catches, or one it cannot even allocate), the report stops where it
// stands and the process ends as the exit sequence would, with the exit
// status already set.
[[noreturn]] void end_on_terminate()
{
    cut_report();
    ErrorAddr = nullptr;
    Quick = true;
    exit_sequence();
}

// Appends `part` to the text at `text`, which holds `length` of `capacity`
// bytes; what does not fit is left out.
void append(char* text, size_t& length, size_t capacity, std::string_view part)
{
    const size_t n = part.size() < capacity - length ? part.size() : capacity - length;
    std::memcpy(text + length, part.data(), n);
    length += n;
}

// std::terminate: inside the runtime's own steps of the exit sequence (a
// report), the end goes on as it stands; anywhere else, an exception that
// nothing caught (out of main, a thread, the program's finalization, a
// static destructor, a noexcept routine) is named with its type and, for a
// std::exception, its what().
[[noreturn]] void on_terminate()
{
    static bool describing = false;
    if (describing || (ThisThreadEnds && CExitState != CExit::running && !InProgramFinalization))
        end_on_terminate();
    describing = true;
    constexpr size_t kCapacity = 1024;
    char text[kCapacity];
    size_t length = 0;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        append(text, length, kCapacity, "std::terminate called without an exception");
    } else {
        append(text, length, kCapacity, "uncaught exception of type ");
        int status = 0;
        const char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        append(text, length, kCapacity, name != nullptr ? name : type->name());
        // The thrown object, at the pointer the exception's holder keeps,
        // seen as the std::exception it derives from, if it does.
        // (The C++ runtime's exception_ptr is that one pointer.)
        const std::exception_ptr current = std::current_exception();
        static_assert(sizeof current == sizeof(void*));
        void* object = *reinterpret_cast<void* const*>(&current);
        if (object != nullptr && typeid(std::exception).__do_catch(type, &object, 1)) {
            append(text, length, kCapacity, ": ");
            append(text, length, kCapacity, static_cast<const std::exception*>(object)->what());
        }
    }
    end_uncaught({text, length});
}

constexpr std::string_view kNoEntry =
    "consolert: this program was linked without the runtime's entry: link it with consolert::consolert, "
    "$(pkg-config --libs consolert) or -Wl,--wrap=main,--wrap=exit\r\n";

// Without the entry no channel is open and no report can be written: the
// program would end with its output lost and no word why.
[[noreturn]] void end_without_entry()
{
    const int64_t err = platform::standard_handle(platform::StandardStream::error);
    platform::write_handle(err, reinterpret_cast<const uint8_t*>(kNoEntry.data()),
                           static_cast<int64_t>(kNoEntry.size()));
    platform::exit_process(1);
}

// Waits for the thread that ends the process.
[[noreturn]] void wait_for_the_end()
{
    for (;;)
        platform::wait_for_process_end();
}

void begin_ending()
{
    if (ThisThreadEnds)
        return;
    if (!Entered)
        end_without_entry();
    if (EndingClaimed.exchange(true))
        wait_for_the_end();
    ThisThreadEnds = true;
    // The other threads run on: the program's static destructors are not
    // run under them.
    if (!OnMainThread)
        Quick = true;
    open_thread_channels();
    std::set_terminate(on_terminate);
}

} // namespace

// A program whose modules need no finalization does not define its own.
[[gnu::weak]] void finalize_program() {}

void note_entry() noexcept
{
    Entered = true;
    OnMainThread = true;
    // Touched now, so that a system whose thread-local storage is made at
    // first use (MinGW's) has it before a fault may need it.
    ThisThreadEnds = false;
    std::set_terminate(on_terminate);
}

void settle_c_streams(bool fault_in_c_library) noexcept
{
    if (fault_in_c_library) {
        CStreamsLeftAlone = true;
        platform::c_streams_left_alone = true;
    } else
        flush_c_streams(1);
}

void add_finalizer(Finalizer f) noexcept
{
    if (FinalizerCount < kMaxFinalizers) {
        Finalizers[FinalizerCount++] = f;
        return;
    }
    // A finalization left out would leave its module's work undone without
    // a word: the program stops, those already added run.
    end_uncaught("add_finalizer: the table of the runtime's finalizations is full");
}

[[gnu::noinline]] void iocheck() noexcept { RTL_STATEMENT_CHECK(); }

void iocheck_at(const void* addr, const void* frame) noexcept
{
    const uint16_t code = PendingIOError;
    if (code == 0)
        return;
    PendingIOError = 0;
    runerror_at(code, addr, frame);
}

[[noreturn, gnu::noinline]] void handleerror(uint16_t code) noexcept
{
    runerror_at(code, __builtin_return_address(0), RTL_STOP_FRAME());
}

[[noreturn]] void runerror_at(uint16_t code, const void* addr, const void* frame) noexcept
{
    begin_ending();
    cut_report();
    ErrorCode = code;
    ErrorAddr = addr;
    ErrorFrame = frame;
    ExitCode = code;
    exit_sequence();
}

namespace {

void begin_end_without_report(int32_t exit_code)
{
    begin_ending();
    cut_report();
    ErrorAddr = nullptr;
    ExitCode = exit_code;
}

} // namespace

void begin_halt(int32_t exit_code) noexcept
{
    begin_end_without_report(exit_code);
    Quick = true;
}

[[noreturn]] void Halt(int32_t exit_code) noexcept
{
    begin_end_without_report(exit_code);
    exit_sequence();
}

void exit_by_program(int32_t exit_code) noexcept
{
    if (CExitState == CExit::called && ThisThreadEnds) {
        CExitState = CExit::running;
        return;
    }
    Halt(exit_code);
}

void end_after_program() noexcept
{
    // C's exit called by a part of the program that the runtime does not
    // see: the program's finalization has not run yet.
    if (!ProgramFinalized) {
        ProgramFinalized = true;
        finalize_program();
    }
    flush_if_output(Output);
    flush_if_output(ErrOutput);
    flush_if_output(StdOut);
    flush_if_output(StdErr);
    run_finalizers();
}

[[noreturn]] void end_uncaught(std::string_view what) noexcept
{
    begin_ending();
    cut_report();
    ErrorAddr = nullptr;
    // A stop's or a fault's code, once recorded, stays the story's.
    if (ErrorCode == 0)
        ExitCode = kUncaughtStatus;
    Quick = true;
    // After everything written before it, C's streams included.
    flush_c_streams(1);
    PendingIOError = 0;
    write_text_shortstr(0, StdErr, "consolert: ");
    write_text_shortstr(0, StdErr, what);
    writeln_end(StdErr);
    PendingIOError = 0;
    exit_sequence();
}

[[noreturn]] void do_exit() noexcept
{
    begin_ending();
    exit_sequence();
}

} // namespace rtl
