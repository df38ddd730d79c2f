// A test program of the default fault handler: performs the fault its
// command-line word names. Before a fault whose instruction it knows, it
// writes "expect $<address>" on Output; it always writes
// "anchor $<address of probe_null_load>" first, so that a test can match
// the addresses of the report with the symbols of the executable. Its
// finalization writes the floating-point settings it finds, as
// "fpu $<MXCSR> $<x87 control word>".
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "probe_words.h"
#include "runtime/console/backtrace.h"
#include "runtime/console/channel.h"
#include "runtime/console/stop.h"

extern "C" {
void probe_null_load(const void* p);
void probe_null_load_nocfi(const void* p);
void probe_noncanonical();
void probe_ud2();
void probe_int3();
void probe_hlt();
void probe_bad_stack(const void* p);
int64_t probe_idiv_reg(int64_t dividend, int64_t divisor);
int32_t probe_idivl_mem(int32_t dividend);
uint32_t probe_divl_sib(uint32_t dividend, uint32_t divisor);
uint8_t probe_div_ah(uint16_t ax);
extern int32_t probe_divisor32;
extern const unsigned char probe_null_load_fault[], probe_null_load_nocfi_fault[], probe_noncanonical_fault[],
    probe_ud2_fault[], probe_int3_fault[], probe_hlt_fault[], probe_idiv_reg_fault[], probe_idivl_mem_fault[],
    probe_divl_sib_fault[], probe_div_ah_fault[], probe_bad_stack_fault[];
}

using namespace rtl;

namespace {

void write_address_line(std::string_view label, const void* address)
{
    ShortString text;
    text.length = 0;
    append_hex16(text, reinterpret_cast<uint64_t>(address));
    write_text_shortstr(0, Output, label);
    write_text_shortstr(0, Output, " ");
    write_text_shortstr(0, Output, text.view());
    writeln_end(Output);
}

void expect(const void* address) { write_address_line("expect", address); }

void write_bits_line(std::string_view label, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    write_address_line(label, reinterpret_cast<const void*>(bits));
}

uint32_t read_mxcsr()
{
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}

volatile double Zero = 0.0;
volatile double One = 1.0;
volatile double Third;
volatile int Depth;

[[gnu::noinline]] void case_null_load()
{
    expect(probe_null_load_fault);
    probe_null_load(nullptr);
}

[[gnu::noinline]] void case_null_load_nocfi()
{
    expect(probe_null_load_nocfi_fault);
    probe_null_load_nocfi(nullptr);
}

[[gnu::noinline]] void case_call_null()
{
    void (*volatile routine)() = nullptr;
    expect(nullptr);
    routine();
}

// Each level calls the next through a frame of its own, then the deepest
// one faults.
[[gnu::noinline]] void deep_chain(int n)
{
    if (n > 0)
        deep_chain(n - 1);
    else
        probe_null_load(nullptr);
    Depth = n; // no sibling call
}

// Runs the stack out: every level keeps a kilobyte of its own.
[[gnu::noinline]] int recurse(int n)
{
    volatile char block[1024];
    block[0] = static_cast<char>(n);
    if (n == INT32_MAX)
        return 0;
    return recurse(n + 1) + block[0];
}

// Denormal operands, underflow to a denormal and to zero, an inexact
// result: all masked, so the program runs on with the IEEE results.
void case_masked()
{
    const double denormal = 1e-310;
    volatile double d = denormal;
    write_bits_line("denormal", d * One);
    volatile double small = 2.2250738585072014e-308;
    write_bits_line("underflow", small / 3.0);
    volatile double tiny = 1e-200;
    write_bits_line("zero", tiny * tiny);
    write_bits_line("inexact", One / 3.0);
    write_address_line("mxcsr", reinterpret_cast<const void*>(uint64_t{read_mxcsr()}));
}

[[gnu::noinline]] void run_case(const std::string& c)
{
    if (c == "real_div0") {
        Third = One / Zero;
    } else if (c == "real_overflow") {
        volatile double big = 1e308;
        Third = big * 10.0;
    } else if (c == "real_invalid") {
        Third = Zero / Zero;
    } else if (c == "denormal_then_div0") {
        // The denormal-operand flag, raised first, comes before the zero
        // divide flag in the flag order; the kernel's kind decides.
        volatile double d = 1e-310;
        Third = d * One;
        Third = One / Zero;
    } else if (c == "inexact_then_div0") {
        Third = One / 3.0;
        Third = One / Zero;
    } else if (c == "inexact_then_null") {
        Third = One / 3.0;
        case_null_load();
    } else if (c == "masked") {
        case_masked();
    } else if (c == "int_div0") {
        expect(probe_idiv_reg_fault);
        probe_idiv_reg(1, 0);
    } else if (c == "int_overflow") {
        expect(probe_idiv_reg_fault);
        probe_idiv_reg(INT64_MIN, -1);
    } else if (c == "int_overflow_mem") {
        probe_divisor32 = -1;
        expect(probe_idivl_mem_fault);
        probe_idivl_mem(INT32_MIN);
    } else if (c == "int_div0_sib") {
        expect(probe_divl_sib_fault);
        probe_divl_sib(5, 0);
    } else if (c == "div_ah_overflow") {
        expect(probe_div_ah_fault);
        probe_div_ah(0x0100);
    } else if (c == "null_load") {
        case_null_load();
    } else if (c == "null_nocfi") {
        case_null_load_nocfi();
    } else if (c == "call_null") {
        case_call_null();
    } else if (c == "noncanonical") {
        expect(probe_noncanonical_fault);
        probe_noncanonical();
    } else if (c == "ud2") {
        expect(probe_ud2_fault);
        probe_ud2();
    } else if (c == "int3") {
        expect(probe_int3_fault);
        probe_int3();
    } else if (c == "hlt") {
        expect(probe_hlt_fault);
        probe_hlt();
    } else if (c == "bad_stack") {
        expect(probe_bad_stack_fault);
        probe_bad_stack(nullptr);
    } else if (c == "deep_chain") {
        expect(probe_null_load_fault);
        deep_chain(40);
    } else if (c == "recursion") {
        Depth = recurse(0);
    } else if (c == "raise_segv") {
        raise(SIGSEGV);
    } else if (c == "sigint") {
        raise(SIGINT);
    }
}

} // namespace

// Writes the settings the exit sequence finds, straight to descriptor 1:
// the channels have been flushed already.
void rtl::finalize_program()
{
    uint32_t mxcsr = read_mxcsr();
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    cw = static_cast<uint16_t>(cw & ~0x40u); // reserved, reads as set whatever was loaded
    char line[] = "fpu $XXXX $XXXX\r\n";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) {
        line[5 + i] = kDigits[(mxcsr >> (12 - 4 * i)) & 0xF];
        line[11 + i] = kDigits[(cw >> (12 - 4 * i)) & 0xF];
    }
    probe::write_stdout(line, sizeof line - 1);
}

int main()
{
    write_address_line("anchor", reinterpret_cast<const void*>(&probe_null_load));
    const std::string c = probe::first_word();
    if (c == "main_null") {
        // A fault in the main routine itself.
        const void* volatile p = nullptr;
        asm volatile("movq (%0), %%rax" : : "r"(p) : "rax", "memory");
    }
    run_case(c);
    do_exit();
}
