// The fault probe of the Windows build: performs the fault its command-line
// word names. Before a fault whose instruction it knows, it writes
// "expect $<address>" on Output; it always writes "anchor $<address of
// probe_null_load>" first, so that a test can match the report's addresses
// with the symbols of the executable. Its finalization writes the
// floating-point settings it finds, as "fpu $<MXCSR> $<x87 control word>".
//
//   raise:<code>:<mxcsr>   loads <mxcsr> (hexadecimal), then RaiseException
//                          with the exception code <code> (hexadecimal)
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "probe_words.h"
#include "runtime/console/backtrace.h"
#include "runtime/console/channel.h"
#include "runtime/console/stop.h"

extern "C" {
void probe_null_load(const void* p);
void probe_ud2();
void probe_hlt();
void probe_cli();
void probe_int3();
int64_t probe_idiv_reg(int64_t dividend, int64_t divisor);
void probe_raise_at_prefetch(EXCEPTION_RECORD* record);
void probe_raise_at_prefetchw(EXCEPTION_RECORD* record);
void probe_raise_at_overlong_prefetch(EXCEPTION_RECORD* record);
extern const unsigned char probe_null_load_fault[], probe_ud2_fault[], probe_hlt_fault[], probe_cli_fault[],
    probe_int3_fault[], probe_idiv_reg_fault[], probe_raise_at_overlong_prefetch_fault[];
}

using namespace rtl;

namespace {

void write_address_line(std::string_view label, uint64_t value)
{
    ShortString text;
    text.length = 0;
    append_hex16(text, value);
    write_text_shortstr(0, Output, label);
    write_text_shortstr(0, Output, " ");
    write_text_shortstr(0, Output, text.view());
    writeln_end(Output);
}

void expect(const void* address) { write_address_line("expect", reinterpret_cast<uint64_t>(address)); }

volatile double Zero = 0.0;
volatile double One = 1.0;
volatile double Third;
volatile int Depth;

[[gnu::noinline]] void case_null_load()
{
    expect(probe_null_load_fault);
    probe_null_load(nullptr);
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

// An access violation raised with the address of a prefetch instruction,
// as a processor that faults on a prefetch of an unreadable address
// reports it.
[[gnu::noinline]] void raise_at_prefetch(void (*raise)(EXCEPTION_RECORD*))
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = 0;    // a read
    record.ExceptionInformation[1] = 0x10; // of an unmapped address
    raise(&record);
    write_text_shortstr(0, Output, "resumed");
    writeln_end(Output);
}

// Loads `mxcsr` and raises `code` at once: the context that RaiseException
// saves holds these settings and flags.
[[gnu::noinline]] void raise_with_settings(DWORD code, uint32_t mxcsr)
{
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
    RaiseException(code, 0, 0, nullptr);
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
    } else if (c == "inexact_then_div0") {
        Third = One / 3.0;
        Third = One / Zero;
    } else if (c == "inexact_then_null") {
        Third = One / 3.0;
        case_null_load();
    } else if (c == "int_div0") {
        expect(probe_idiv_reg_fault);
        probe_idiv_reg(1, 0);
    } else if (c == "int_overflow") {
        expect(probe_idiv_reg_fault);
        probe_idiv_reg(INT64_MIN, -1);
    } else if (c == "null_load") {
        case_null_load();
    } else if (c == "call_null") {
        case_call_null();
    } else if (c == "ud2") {
        expect(probe_ud2_fault);
        probe_ud2();
    } else if (c == "hlt") {
        expect(probe_hlt_fault);
        probe_hlt();
    } else if (c == "cli") {
        expect(probe_cli_fault);
        probe_cli();
    } else if (c == "int3") {
        expect(probe_int3_fault);
        probe_int3();
    } else if (c == "deep_chain") {
        expect(probe_null_load_fault);
        deep_chain(40);
    } else if (c == "recursion") {
        Depth = recurse(0);
    } else if (c == "prefetch") {
        raise_at_prefetch(probe_raise_at_prefetch);
    } else if (c == "prefetchw") {
        raise_at_prefetch(probe_raise_at_prefetchw);
    } else if (c == "overlong_prefetch") {
        expect(probe_raise_at_overlong_prefetch_fault);
        raise_at_prefetch(probe_raise_at_overlong_prefetch);
    } else if (c.rfind("raise:", 0) == 0) {
        char* end = nullptr;
        const auto code = static_cast<DWORD>(std::strtoul(c.c_str() + 6, &end, 16));
        const auto mxcsr = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 16));
        raise_with_settings(code, mxcsr);
    }
}

} // namespace

// Writes the settings the exit sequence finds, straight to standard output:
// the channels have been flushed already.
void rtl::finalize_program()
{
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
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
    write_address_line("anchor", reinterpret_cast<uint64_t>(&probe_null_load));
    const std::string c = probe::first_word();
    if (c == "main_null") {
        // A fault in the main routine itself.
        const void* volatile p = nullptr;
        asm volatile("movq (%0), %%rax" : : "r"(p) : "rax", "memory");
    }
    run_case(c);
    do_exit();
}
