// The registers of a saved thread context (CONTEXT) on Windows x86-64, and
// where the frame walks find them in it; a leaf routine's return address is
// the word at the stack pointer, which the call pushed.
#include <consolert/platform/processor.h>

#include <cstddef>
#include <windows.h>

#include <consolert/arch/x86_64/fpu.h>

namespace rtl::processor {

FaultRegisters registers_of_context(const void* context)
{
    const CONTEXT& c = *static_cast<const CONTEXT*>(context);
    FaultRegisters r{};
    const DWORD64 general[16] = {c.Rax, c.Rcx, c.Rdx, c.Rbx, c.Rsp, c.Rbp, c.Rsi, c.Rdi,
                                 c.R8,  c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15};
    for (int i = 0; i < 16; ++i)
        r.general[i] = general[i];
    r.ip = c.Rip;
    r.sp = c.Rsp;
    r.fp = c.Rbp;
    r.fp_settings = fp_settings(c.MxCsr, c.FltSave.ControlWord);
    return r;
}

SavedContextLayout saved_context_layout()
{
    return {offsetof(CONTEXT, Rip), offsetof(CONTEXT, Rsp), offsetof(CONTEXT, Rbp), 0, sizeof(DWORD64)};
}

} // namespace rtl::processor
