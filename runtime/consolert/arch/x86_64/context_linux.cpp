// The registers of a signal's saved context (ucontext_t) on Linux x86-64.
#include <consolert/platform/processor.h>

#include <ucontext.h>

#include <consolert/arch/x86_64/fpu.h>

namespace rtl::processor {

FaultRegisters registers_of_context(const void* context)
{
    const mcontext_t& m = static_cast<const ucontext_t*>(context)->uc_mcontext;
    FaultRegisters r{};
    r.general[0] = static_cast<uint64_t>(m.gregs[REG_RAX]);
    r.general[1] = static_cast<uint64_t>(m.gregs[REG_RCX]);
    r.general[2] = static_cast<uint64_t>(m.gregs[REG_RDX]);
    r.general[3] = static_cast<uint64_t>(m.gregs[REG_RBX]);
    r.general[4] = static_cast<uint64_t>(m.gregs[REG_RSP]);
    r.general[5] = static_cast<uint64_t>(m.gregs[REG_RBP]);
    r.general[6] = static_cast<uint64_t>(m.gregs[REG_RSI]);
    r.general[7] = static_cast<uint64_t>(m.gregs[REG_RDI]);
    r.general[8] = static_cast<uint64_t>(m.gregs[REG_R8]);
    r.general[9] = static_cast<uint64_t>(m.gregs[REG_R9]);
    r.general[10] = static_cast<uint64_t>(m.gregs[REG_R10]);
    r.general[11] = static_cast<uint64_t>(m.gregs[REG_R11]);
    r.general[12] = static_cast<uint64_t>(m.gregs[REG_R12]);
    r.general[13] = static_cast<uint64_t>(m.gregs[REG_R13]);
    r.general[14] = static_cast<uint64_t>(m.gregs[REG_R14]);
    r.general[15] = static_cast<uint64_t>(m.gregs[REG_R15]);
    r.ip = static_cast<uint64_t>(m.gregs[REG_RIP]);
    r.sp = r.general[4];
    r.fp = r.general[5];
    // The kernel saves the extended state, the SSE and x87 settings among
    // it, unless the thread never used it.
    r.fp_settings =
        m.fpregs != nullptr ? fp_settings(m.fpregs->mxcsr, m.fpregs->cwd) : fp_settings(DefaultMXCSR, Default8087CW);
    return r;
}

} // namespace rtl::processor
