// The registers of a saved thread context (CONTEXT) on Windows x86-64, and
// its step out of a leaf routine: the return address is the word at the
// stack pointer.
#include <consolert/platform/processor.h>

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

void step_out_of_leaf(void* context)
{
    CONTEXT& c = *static_cast<CONTEXT*>(context);
    const DWORD64 rsp = c.Rsp;
    c.Rip = *reinterpret_cast<const DWORD64*>(rsp);
    c.Rsp = rsp + 8;
}

} // namespace rtl::processor
