#include "faultprobe.h"

#include <cstring>
#include <thread>

#include "probe_words.h"
#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>
#include <consolert/console/stop.h>

using namespace rtl;

namespace probe {

volatile double Zero = 0.0;
volatile double One = 1.0;
volatile double Third;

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

uint32_t read_fp_settings() { return fault_settings::read_settings(); }

} // namespace probe

namespace {

using probe::expect;
using probe::One;
using probe::Third;
using probe::Zero;

volatile int Depth;

void write_bits_line(std::string_view label, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    probe::write_address_line(label, bits);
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
    probe::write_address_line("fp_settings", probe::read_fp_settings());
}

const probe::LeafCase kCommonLeaves[] = {
    {"illegal_instruction", probe_illegal_instruction_fault, probe_illegal_instruction},
    {"privileged_instruction", probe_privileged_instruction_fault, probe_privileged_instruction},
    {"breakpoint", probe_breakpoint_fault, probe_breakpoint},
};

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

// A fault in a thread other than the main one. The thread runs no runtime
// statement: the expect line is the main thread's.
[[gnu::noinline]] void thread_null_load() { probe_null_load(nullptr); }

void case_thread_null()
{
    expect(probe_null_load_fault);
    std::thread thread(thread_null_load);
    thread.join();
    write_text_shortstr(0, Output, "joined");
    writeln_end(Output);
}

// The leaf case `c` names, or null.
const probe::LeafCase* find_leaf(const std::string& c)
{
    for (const std::span<const probe::LeafCase> leaves :
         {std::span<const probe::LeafCase>(kCommonLeaves), probe::platform_leaves()}) {
        for (const probe::LeafCase& leaf : leaves) {
            if (c == leaf.word)
                return &leaf;
        }
    }
    return nullptr;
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
        expect(probe_divide_fault);
        probe_divide(1, 0);
    } else if (c == "int_overflow") {
        expect(probe_divide_fault);
        probe_divide(INT64_MIN, -1);
    } else if (c == "null_load") {
        case_null_load();
    } else if (c == "call_null") {
        case_call_null();
    } else if (c == "deep_chain") {
        expect(probe_null_load_fault);
        deep_chain(40);
    } else if (c == "recursion") {
        Depth = recurse(0);
    } else if (c == "thread_null") {
        case_thread_null();
    } else if (c == "masked") {
        case_masked();
    } else if (const probe::LeafCase* leaf = find_leaf(c)) {
        // Called from here, like every case whose caller a test checks.
        expect(leaf->fault);
        leaf->routine();
    } else {
        probe::run_platform_case(c);
    }
}

} // namespace

// Writes the settings the exit sequence finds, straight to standard output:
// the channels have been flushed already.
void rtl::finalize_program()
{
    const uint32_t settings = probe::read_fp_settings();
    const uint16_t cw = fault_settings::read_control();
    char line[] = "fpu $XXXX $XXXX\r\n";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) {
        line[5 + i] = kDigits[(settings >> (12 - 4 * i)) & 0xF];
        line[11 + i] = kDigits[(cw >> (12 - 4 * i)) & 0xF];
    }
    probe::write_stdout(line, sizeof line - 1);
}

int main()
{
    probe::write_address_line("anchor", reinterpret_cast<uint64_t>(&probe_null_load));
    const std::string c = probe::first_word();
    if (c == "main_null") {
        // A fault in the main routine itself.
        const void* volatile p = nullptr;
        FAULT_LOAD(p);
    }
    run_case(c);
    do_exit();
}
