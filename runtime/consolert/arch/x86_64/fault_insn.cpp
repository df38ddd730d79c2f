// Decoding of the faulting instruction. Every byte is taken through one
// cursor that never reads past the longest possible instruction (15 bytes);
// the processor has fetched those bytes already, which is why it faulted on
// them, so reading them again is safe. The handler runs this decoding under
// its guard against a second fault as well.
#include <consolert/platform/processor.h>

#include <cstring>

namespace rtl::processor {

namespace {

constexpr int kMaxInstructionLength = 15;

struct InsnReader {
    const uint8_t* code;
    int pos = 0;
    bool ok = true;

    uint8_t byte()
    {
        if (pos >= kMaxInstructionLength) {
            ok = false;
            return 0;
        }
        return code[pos++];
    }

    int32_t disp32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
};

bool is_segment_override(uint8_t b)
{
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65;
}

bool is_legacy_prefix(uint8_t b)
{
    return is_segment_override(b) || b == 0x66 || b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

struct Prefixes {
    bool operand16 = false;
    bool address32 = false;
    bool fs_or_gs = false;
    uint8_t rex = 0;
};

// Takes the legacy prefixes and a REX prefix; returns the first opcode byte.
uint8_t read_prefixes(InsnReader& r, Prefixes& p)
{
    uint8_t b = r.byte();
    while (r.ok && is_legacy_prefix(b)) {
        p.operand16 |= b == 0x66;
        p.address32 |= b == 0x67;
        p.fs_or_gs |= b == 0x64 || b == 0x65;
        b = r.byte();
    }
    if ((b & 0xF0) == 0x40) {
        p.rex = b;
        b = r.byte();
    }
    return b;
}

bool is_privileged_one_byte(uint8_t op)
{
    return op == 0xF4                     // hlt
           || op == 0xFA || op == 0xFB    // cli, sti
           || (op >= 0xE4 && op <= 0xE7)  // in, out with an immediate port
           || (op >= 0xEC && op <= 0xEF)  // in, out with the port in dx
           || (op >= 0x6C && op <= 0x6F); // ins, outs
}

bool is_privileged_two_byte(uint8_t op, InsnReader& r)
{
    switch (op) {
    case 0x06: // clts
    case 0x07: // sysret
    case 0x08: // invd
    case 0x09: // wbinvd
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23: // mov to or from a control or debug register
    case 0x30: // wrmsr
    case 0x31: // rdtsc, when the kernel has made it privileged
    case 0x32: // rdmsr
    case 0x33: // rdpmc
    case 0x35: // sysexit
        return true;
    case 0x00: { // lldt, ltr
        const uint8_t reg = (r.byte() >> 3) & 7;
        return r.ok && (reg == 2 || reg == 3);
    }
    case 0x01: {
        const uint8_t modrm = r.byte();
        if (!r.ok)
            return false;
        if (modrm >> 6 == 3)
            return modrm == 0xF8 || modrm == 0xD1; // swapgs, xsetbv
        const uint8_t reg = (modrm >> 3) & 7;
        return reg == 2 || reg == 3 || reg == 6 || reg == 7; // lgdt, lidt, lmsw, invlpg
    }
    default: return false;
    }
}

uint64_t truncated(uint64_t value, int size) { return size == 8 ? value : value & ((uint64_t{1} << (8 * size)) - 1); }

// Reads the divisor of the div or idiv instruction at `code`: false when the
// bytes are not such an instruction or use a form this decoder does not
// follow (segment overrides). The divisor is read from the register or the
// memory operand the instruction names, zero-extended from its size.
bool divisor_of(const uint8_t* code, const FaultRegisters& regs, uint64_t& divisor)
{
    InsnReader r{code};
    Prefixes p;
    const uint8_t op = read_prefixes(r, p);
    if (!r.ok || p.fs_or_gs || (op != 0xF6 && op != 0xF7))
        return false;
    const int size = op == 0xF6 ? 1 : (p.rex & 8) ? 8 : p.operand16 ? 2 : 4;
    const uint8_t modrm = r.byte();
    const int mod = modrm >> 6;
    const int reg = (modrm >> 3) & 7;
    const int rm = modrm & 7;
    const int rex_b = (p.rex & 1) << 3;
    if (!r.ok || (reg != 6 && reg != 7))
        return false;

    if (mod == 3) {
        // Without a REX prefix, byte registers 4 to 7 are ah, ch, dh, bh.
        const uint64_t v = size == 1 && p.rex == 0 && rm >= 4 ? regs.general[rm - 4] >> 8 : regs.general[rm | rex_b];
        divisor = truncated(v, size);
        return true;
    }

    uint64_t address = 0;
    bool rip_relative = false;
    if (rm == 4) {
        const uint8_t sib = r.byte();
        const int index = ((sib >> 3) & 7) | ((p.rex & 2) << 2);
        if (index != 4)
            address += regs.general[index] << (sib >> 6);
        if ((sib & 7) == 5 && mod == 0)
            address += static_cast<uint64_t>(static_cast<int64_t>(r.disp32()));
        else
            address += regs.general[(sib & 7) | rex_b];
    } else if (rm == 5 && mod == 0) {
        address += static_cast<uint64_t>(static_cast<int64_t>(r.disp32()));
        rip_relative = true;
    } else {
        address += regs.general[rm | rex_b];
    }
    if (mod == 1)
        address += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(r.byte())));
    else if (mod == 2)
        address += static_cast<uint64_t>(static_cast<int64_t>(r.disp32()));
    if (!r.ok)
        return false;
    // div and idiv carry no immediate: the instruction ends here.
    if (rip_relative)
        address += regs.ip + static_cast<uint64_t>(r.pos);
    if (p.address32)
        address &= 0xFFFFFFFF;

    uint64_t v = 0;
    std::memcpy(&v, reinterpret_cast<const void*>(address), static_cast<size_t>(size));
    divisor = v;
    return true;
}

} // namespace

bool is_privileged_instruction(const uint8_t* code)
{
    InsnReader r{code};
    Prefixes p;
    const uint8_t op = read_prefixes(r, p);
    if (!r.ok)
        return false;
    if (op != 0x0F)
        return is_privileged_one_byte(op);
    const uint8_t op2 = r.byte();
    return r.ok && is_privileged_two_byte(op2, r);
}

// The prefixes are tested one byte at a time against the list, without the
// cursor: the test reads exactly the 16 bytes it was given.
bool is_prefetch_instruction(const uint8_t (&bytes)[kPrefetchTestBytes])
{
    constexpr int kMaxPrefixes = 14;
    int i = 0;
    while (i < kMaxPrefixes && is_legacy_prefix(bytes[i]))
        ++i;
    return bytes[i] == 0x0F && (bytes[i + 1] == 0x0D || bytes[i + 1] == 0x18);
}

bool is_division_overflow(const FaultRegisters& r)
{
    uint64_t divisor = 0;
    return divisor_of(reinterpret_cast<const uint8_t*>(r.ip), r, divisor) && divisor != 0;
}

// int3 (CC) traps after it has run.
uint64_t trap_address(const FaultRegisters& r)
{
    if (r.ip != 0 && *reinterpret_cast<const uint8_t*>(r.ip - 1) == 0xCC)
        return r.ip - 1;
    return r.ip;
}

} // namespace rtl::processor
