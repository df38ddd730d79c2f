// The default fault handler on Windows. Structured exception dispatch finds
// it through the unwind record of rtl_call_guarded (guard_windows.S of the
// processor's folder), the frame that calls the main routine: no vectored
// handler, no filter. The system calls it twice for a fault:
//
// - while it searches for a handler (dispatch): the prefetch test, the fault
//   record (the faulting instruction's address, the row of the fault code
//   table, the callers' return addresses from the faulting context), the
//   floating-point reset for the rows marked so, then RtlUnwindEx to its own
//   frame;
// - while RtlUnwindEx unwinds to that frame: the fault report on StdOut and
//   the end through Halt (end_with_fault).
//
// Other unwinds that pass the frame are let through. The handler's states
// are those of fault/handler_state.h.
#include <consolert/platform/platform.h>

#include <windows.h>

#include <consolert/console/stop.h>
#include <consolert/fault/fault_record.h>
#include <consolert/fault/handler_state.h>
#include <consolert/os/windows/fault_table.h>
#include <consolert/os/windows/frames.h>
#include <consolert/platform/processor.h>

extern "C" {
EXCEPTION_DISPOSITION rtl_default_fault_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                DISPATCHER_CONTEXT* dispatch);
[[noreturn]] void rtl_fault_landing();
}

namespace rtl {

namespace {

// RtlUnwindEx's own copy of the context; off the stack, which a stack
// overflow leaves short.
CONTEXT UnwindContext;

// What the stack keeps free below the point where an overflow is reported:
// room for the dispatch, RtlUnwindEx and the report.
constexpr ULONG kStackGuarantee = 64 * 1024;

// Dispatch, step 1: an access violation on a prefetch instruction is
// ignored. The bytes at the fault address are read with ReadProcessMemory,
// which fails where they cannot be read.
bool is_ignored_prefetch(const EXCEPTION_RECORD& record)
{
    if (record.ExceptionCode != STATUS_ACCESS_VIOLATION)
        return false;
    uint8_t bytes[processor::kPrefetchTestBytes];
    SIZE_T got = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), record.ExceptionAddress, bytes, sizeof bytes, &got) ||
        got != sizeof bytes)
        return false;
    return processor::is_prefetch_instruction(bytes);
}

// Dispatch, step 2. The settings of the faulting code are kept for the rows
// that keep them (end_with_fault loads them back).
// A second fault while the frames are walked starts the unwind again, the
// record as it stands: the steps are run as they are.
void read_frames(const void* context, FaultRecord& record)
{
    GetBacktrace(FaultContext{static_cast<const CONTEXT*>(context)}, record);
}

void record_exception(const EXCEPTION_RECORD& record, const CONTEXT& context)
{
    const FaultSource source{reinterpret_cast<CodeAddress>(record.ExceptionAddress),
                             processor::registers_of_context(&context).fp_settings,
                             windows::fault_kind({record.ExceptionCode}),
                             &context,
                             nullptr,
                             read_frames,
                             nullptr};
    make_fault_record(FirstFault, source);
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
    keep_room_for_a_stack_overflow();
    // The guarding frame's handler and landing (the processor's stubs) go on
    // to these.
    rtl_guard_fault_handler = reinterpret_cast<void*>(&rtl_default_fault_handler);
    rtl_guard_fault_landing = rtl_fault_landing;
    Halt(rtl_call_guarded(main_routine));
}

} // namespace rtl

extern "C" EXCEPTION_DISPOSITION rtl_default_fault_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                           DISPATCHER_CONTEXT* dispatch)
{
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
    switch (rtl::meet_fault()) {
    case HandlerState::reporting: // ended by meet_fault
    case HandlerState::recording:
    case HandlerState::unwinding:
        // A fault while the record was made or the frames unwound: the
        // record keeps what it holds, and the unwind starts again from here.
        break;
    case HandlerState::armed:
        if (rtl::is_ignored_prefetch(*record))
            return ExceptionContinueExecution;
        rtl::set_handler_state(HandlerState::recording);
        rtl::record_exception(*record, *context);
        if (rtl::FirstFault.row.reset)
            rtl::SysResetFPU();
        break;
    }
    rtl::set_handler_state(HandlerState::unwinding);
    RtlUnwindEx(frame, reinterpret_cast<void*>(&rtl_guard_landing), record, nullptr, &rtl::UnwindContext,
                dispatch->HistoryTable);
    // RtlUnwindEx does not return; the report follows if it ever does.
    rtl::end_with_fault(rtl::FirstFault);
}

// Reached only if the handler's call for its own frame returned.
extern "C" [[noreturn]] void rtl_fault_landing() { rtl::end_with_fault(rtl::FirstFault); }
