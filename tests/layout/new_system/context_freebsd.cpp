// The registers of a signal's saved context (ucontext_t) on FreeBSD x86-64.
#include <consolert/platform/processor.h>

#include <machine/fpu.h>
#include <ucontext.h>

#include <consolert/arch/x86_64/fpu.h>

namespace rtl::processor {

FaultRegisters registers_of_context(const void* context)
{
    const mcontext_t& m = static_cast<const ucontext_t*>(context)->uc_mcontext;
    FaultRegisters r{};
    const long general[16] = {m.mc_rax, m.mc_rcx, m.mc_rdx, m.mc_rbx, m.mc_rsp, m.mc_rbp, m.mc_rsi, m.mc_rdi,
                              m.mc_r8,  m.mc_r9,  m.mc_r10, m.mc_r11, m.mc_r12, m.mc_r13, m.mc_r14, m.mc_r15};
    for (int i = 0; i < 16; ++i)
        r.general[i] = static_cast<uint64_t>(general[i]);
    r.ip = static_cast<uint64_t>(m.mc_rip);
    r.sp = r.general[4];
    r.fp = r.general[5];
    // The kernel saves the SSE and x87 settings once the thread used them.
    const auto* state = reinterpret_cast<const savefpu*>(m.mc_fpstate);
    r.fp_settings = m.mc_ownedfp != _MC_FPOWNED_NONE ? fp_settings(state->sv_env.en_mxcsr, state->sv_env.en_cw)
                                                     : fp_settings(DefaultMXCSR, Default8087CW);
    return r;
}

} // namespace rtl::processor
