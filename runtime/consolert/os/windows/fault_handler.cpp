// The default fault handler on Windows, rtl_guard_fault_handler.
// Structured exception dispatch calls it straight from the unwind record of
// rtl_call_guarded (guard_windows.S of the processor's folder), the frame
// that calls the main routine: no vectored handler, no stub between. The
// system calls it twice for a fault:
//
// - while it searches for a handler (dispatch): it gathers what the
//   exception tells (its kind, the prefetch test's bytes), asks the
//   processor once for what the faulting context holds (the registers and
//   status flags, the prefetch decision, where the frame walk reads a
//   context) and resets the floating-point unit in the same step, walks the
//   callers' return addresses from the faulting context, and hands it all
//   to fault/, which makes the record (or ignores a prefetch); then
//   RtlUnwindEx to its own frame;
// - while RtlUnwindEx unwinds to that frame: the fault report on StdOut and
//   the end through Halt (end_with_fault).
//
// Other unwinds that pass the frame are let through. The handler's states
// are those of fault/handler_state.h. A fault on another thread, which has
// no guarding frame, reaches the system's last filter, which reports it.
#include <consolert/platform/platform.h>

#include <windows.h>

#include <consolert/console/stop.h>
#include <consolert/fault/fault_record.h>
#include <consolert/fault/handler_state.h>
#include <consolert/os/windows/fault_table.h>
#include <consolert/os/windows/frames.h>
#include <consolert/platform/processor.h>

extern "C" LONG WINAPI rtl_thread_fault_filter(EXCEPTION_POINTERS* pointers);

namespace rtl {

namespace {

// RtlUnwindEx's own copy of the context; off the stack, which a stack
// overflow leaves short.
CONTEXT UnwindContext;

// What the stack keeps free below the point where an overflow is reported:
// room for the dispatch, RtlUnwindEx and the report.
constexpr ULONG kStackGuarantee = 64 * 1024;

// The thread that runs the main routine under the guard, and the slot of
// each thread's own that points at the fault it is gathering (the system's
// own thread storage: no allocation in the handler).
DWORD MainThread;
DWORD GatheringSlot = TLS_OUT_OF_INDEXES;

// The last filter before the runtime's (the C runtime's own), which the
// main thread's faults outside the guard still reach.
LPTOP_LEVEL_EXCEPTION_FILTER PreviousFilter;

// The faulting thread goes no further; the thread that handles the first
// fault ends the process.
[[noreturn]] void wait_for_the_end()
{
    for (;;)
        Sleep(INFINITE);
}

// The prefetch test reads the 16 bytes at the fault address with
// ReadProcessMemory, which fails where they cannot be read.
bool read_prefetch_test_bytes(const EXCEPTION_RECORD& record, uint8_t (&bytes)[processor::kPrefetchTestBytes])
{
    if (record.ExceptionCode != STATUS_ACCESS_VIOLATION)
        return false;
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), record.ExceptionAddress, bytes, sizeof bytes, &got) &&
           got == sizeof bytes;
}

// Dispatch, steps 1 and 2: what the exception tells, then what the
// processor tells in one step (the faulting thread's registers and status
// flags, whether an access violation is at a prefetch instruction, ignored
// then, and where a context holds the words the walk reads), and the
// callers' frames from the faulting context. The frames walk last: a
// second fault inside it hands over what has been gathered.
//
// Once the faulting settings are read from the saved context, the live
// floating-point unit is reset in that same step: what runs from here to
// the report (the walk, the system's unwind and the handlers it calls)
// finds no trap pending from the faulting code, and the report's end sets
// what the fault's row asks for (end_with_fault), whatever the unwind
// left. A prefetch that is ignored goes on at its instruction with the
// settings of its saved context, which the system loads again.
void gather_exception(const EXCEPTION_RECORD& record, const CONTEXT& context, SystemFault& fault)
{
    fault.kind = windows::exception_fault_kind(record.ExceptionCode);
    fault.address = reinterpret_cast<CodeAddress>(record.ExceptionAddress);
    fault.thread = GetCurrentThreadId();
    fault.main_thread = fault.thread == MainThread;
    fault.in_c_library = platform::in_c_library(fault.address);
    uint8_t bytes[processor::kPrefetchTestBytes];
    const bool prefetch_test = read_prefetch_test_bytes(record, bytes);
    fault.regs = processor::registers_of_context(&context);
    fault.status_flags = processor::status_flags(fault.regs.fp_settings);
    fault.prefetch_instruction = prefetch_test && processor::is_prefetch_instruction(bytes);
    const processor::SavedContextLayout layout = processor::saved_context_layout();
    SysResetFPU();
    GetBacktrace(FaultContext{&context, layout}, fault);
}

// The fault the thread hands over: gathered now into `own`, or, for a
// second fault while it gathered the first, that one as it stands.
const SystemFault& gather_once(const EXCEPTION_RECORD& record, const CONTEXT& context, SystemFault& own)
{
    if (const auto* gathering = static_cast<const SystemFault*>(TlsGetValue(GatheringSlot)))
        return *gathering;
    TlsSetValue(GatheringSlot, &own);
    gather_exception(record, context, own);
    TlsSetValue(GatheringSlot, nullptr);
    return own;
}

// Makes the stack report its overflow while room is left. Windows keeps the
// guarantee below the guard page. Wine commits the whole stack and raises
// the overflow only at the last page, too late for its own dispatcher: a
// guard page placed the guarantee above the stack's bottom is where it
// raises it instead. On Windows that page is reserved, not committed, and
// is left as it is.
void keep_room_for_a_stack_overflow()
{
    ULONG guarantee = kStackGuarantee;
    SetThreadStackGuarantee(&guarantee);
    MEMORY_BASIC_INFORMATION stack{};
    if (VirtualQuery(&stack, &stack, sizeof stack) == 0)
        return;
    MEMORY_BASIC_INFORMATION page{};
    auto* guard = static_cast<uint8_t*>(stack.AllocationBase) + kStackGuarantee;
    if (VirtualQuery(guard, &page, sizeof page) == 0 || page.State != MEM_COMMIT ||
        page.AllocationBase != stack.AllocationBase)
        return;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    DWORD before = 0;
    VirtualProtect(guard, system.dwPageSize, PAGE_READWRITE | PAGE_GUARD, &before);
}

} // namespace

[[noreturn]] void platform::run_guarded(platform::MainRoutine main_routine)
{
    MainThread = GetCurrentThreadId();
    GatheringSlot = TlsAlloc();
    keep_room_for_a_stack_overflow();
    PreviousFilter = SetUnhandledExceptionFilter(rtl_thread_fault_filter);
    Halt(rtl_call_guarded(main_routine));
}

} // namespace rtl

// The guarding frame's handler, with the arguments of a language-specific
// handler (EXCEPTION_RECORD, the frame, CONTEXT, DISPATCHER_CONTEXT) and
// returning an EXCEPTION_DISPOSITION, as processor.h declares it for the
// stub's unwind record.
extern "C" int rtl_guard_fault_handler(void* exception, void* frame, void* saved, void* dispatcher)
{
    auto* record = static_cast<EXCEPTION_RECORD*>(exception);
    auto* context = static_cast<CONTEXT*>(saved);
    auto* dispatch = static_cast<DISPATCHER_CONTEXT*>(dispatcher);
    using rtl::FaultMeeting;
    using rtl::HandlerState;
    if (IS_UNWINDING(record->ExceptionFlags)) {
        // Only the unwind that this handler started, aimed at its own frame.
        if (!IS_TARGET_UNWIND(record->ExceptionFlags) || rtl::handler_state() != HandlerState::unwinding)
            return ExceptionContinueSearch;
        rtl::set_handler_state(HandlerState::reporting);
        rtl::end_with_fault(rtl::FirstFault);
    }
    // A C++ exception is no fault: it goes on to the C++ runtime, which ends
    // the program through std::terminate if nothing catches it.
    if (rtl::windows::is_cxx_exception(record->ExceptionCode))
        return ExceptionContinueSearch;
    rtl::SystemFault own{};
    const FaultMeeting meeting = rtl::take_fault(rtl::gather_once(*record, *context, own));
    switch (meeting) {
    case FaultMeeting::ignored: return ExceptionContinueExecution;
    case FaultMeeting::elsewhere: rtl::wait_for_the_end();
    case FaultMeeting::first:
    case FaultMeeting::again:
        // Again: a fault while the frames were unwound, and the unwind
        // starts again from here, the record as it stands.
        break;
    }
    rtl::set_handler_state(HandlerState::unwinding);
    RtlUnwindEx(frame, reinterpret_cast<void*>(&rtl_guard_landing), record, nullptr, &rtl::UnwindContext,
                dispatch->HistoryTable);
    // RtlUnwindEx does not return; the report follows if it ever does.
    rtl::end_with_fault(rtl::FirstFault);
}

// A fault on a thread other than the main one meets no guarding frame: the
// system's last filter reports it from that thread, which has no frame to
// unwind to. The main thread's faults outside the guard keep the system's
// own end.
extern "C" LONG WINAPI rtl_thread_fault_filter(EXCEPTION_POINTERS* pointers)
{
    using rtl::FaultMeeting;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (GetCurrentThreadId() == rtl::MainThread || rtl::windows::is_cxx_exception(record.ExceptionCode))
        return rtl::PreviousFilter != nullptr ? rtl::PreviousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
    rtl::SystemFault own{};
    switch (rtl::take_fault(rtl::gather_once(record, *pointers->ContextRecord, own))) {
    case FaultMeeting::ignored: return EXCEPTION_CONTINUE_EXECUTION;
    case FaultMeeting::elsewhere: rtl::wait_for_the_end();
    case FaultMeeting::first:
    case FaultMeeting::again: break;
    }
    rtl::set_handler_state(rtl::HandlerState::reporting);
    rtl::end_with_fault(rtl::FirstFault);
}

// Reached only if the handler's call for its own frame returned.
extern "C" [[noreturn]] void rtl_guard_fault_landing() { rtl::end_with_fault(rtl::FirstFault); }
