// A test program of the console runtime: performs the operations its
// command-line words ask for, in order, each followed by its check, and
// writes what each read gave on Output.
//
//   i        read_text_sint          -> "i=<value>"
//   f        read_text_float         -> "f=<16 hex digits of the bits>"
//   s        read_text_shortstr 255  -> "s=<length>:<bytes>"
//   s<N>     read_text_shortstr N
//   l        readln_end
//   w:<text> write statement of <text>, no line end
//   W:<n>    write statement of n bytes ('x'), then the line end
//   n:<v>    write statement of the integer v with the line end
//   u:<v>    same with write_text_uint
//   p:<w>:<t> write_text_shortstr with width w, line end
//   e:<c>    handleerror(c)
//   h:<c>    Halt(c)
//   g        a routine of the probe that stops with 201 through set_length
//   d:<n>    stops with 250 from n nested calls
//
// As its first word, I:fault makes the probe's module initialization read
// through a null pointer, before the main routine runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include PROBE_PROCESSOR_HEADER

#include "probe_words.h"
#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>
#include <consolert/console/dynarray.h>
#include <consolert/console/stop.h>
#include <consolert/entry/entry.h>

using namespace rtl;

namespace {

void line(std::string_view a, int64_t v)
{
    write_text_shortstr(0, Output, a);
    iocheck();
    write_text_sint(0, Output, v);
    iocheck();
    writeln_end(Output);
    iocheck();
}

[[gnu::noinline]] void negative_length()
{
    DynArray<double> a{};
    set_length(a, -1);
}

// Stops with 250 under `depth` nested calls; a negative depth returns at once.
[[gnu::noinline]] int nested(int depth)
{
    if (depth < 0)
        return 0;
    if (depth == 0)
        handleerror(250);
    return nested(depth - 1) + 1;
}

} // namespace

void rtl::finalize_program() {}

int* volatile NoTarget = nullptr;
volatile int Taken;

// The load is written as an instruction (probe_processor_<processor>.h),
// where it stands.
[[gnu::noinline]] void fault_in_initialization()
{
    int value;
    PROBE_LOAD_INT(value, NoTarget);
    Taken = value;
}

void rtl::initialize_program()
{
    if (probe::first_word() == "I:fault")
        fault_in_initialization();
}

int main()
{
    for (const std::string& w : probe::words()) {
        const char op = w[0];
        const std::string arg = w.size() > 2 ? w.substr(2) : "";
        if (op == 'i') {
            int64_t v;
            read_text_sint(Input, v);
            iocheck();
            line("i=", v);
        } else if (op == 'f') {
            double v;
            read_text_float(Input, v);
            iocheck();
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            ShortString hex{};
            append_hex16(hex, bits);
            write_text_shortstr(0, Output, "f=");
            iocheck();
            write_text_shortstr(0, Output, hex.view().substr(1));
            iocheck();
            writeln_end(Output);
            iocheck();
        } else if (op == 's') {
            ShortString s;
            const int capacity = w.size() > 1 ? std::atoi(w.c_str() + 1) : 255;
            read_text_shortstr(Input, s, capacity);
            iocheck();
            write_text_shortstr(0, Output, "s=");
            iocheck();
            write_text_sint(0, Output, s.length);
            iocheck();
            write_text_shortstr(0, Output, ":");
            iocheck();
            write_text_shortstr(0, Output, s.view());
            iocheck();
            writeln_end(Output);
            iocheck();
        } else if (op == 'l') {
            readln_end(Input);
            iocheck();
        } else if (op == 'w') {
            write_text_shortstr(0, Output, arg);
            iocheck();
            write_end(Output);
            iocheck();
        } else if (op == 'W') {
            int64_t n = std::atoll(arg.c_str());
            const std::string chunk(255, 'x');
            while (n > 0) {
                const int64_t k = n < 255 ? n : 255;
                write_text_shortstr(0, Output, std::string_view(chunk).substr(0, static_cast<size_t>(k)));
                iocheck();
                n -= k;
            }
            writeln_end(Output);
            iocheck();
        } else if (op == 'n') {
            write_text_sint(0, Output, std::strtoll(arg.c_str(), nullptr, 10));
            iocheck();
            writeln_end(Output);
            iocheck();
        } else if (op == 'u') {
            write_text_uint(0, Output, std::strtoull(arg.c_str(), nullptr, 10));
            iocheck();
            writeln_end(Output);
            iocheck();
        } else if (op == 'p') {
            const size_t colon = arg.find(':');
            write_text_shortstr(std::atoi(arg.c_str()), Output, arg.substr(colon + 1));
            iocheck();
            writeln_end(Output);
            iocheck();
        } else if (op == 'e') {
            handleerror(static_cast<uint16_t>(std::atoi(arg.c_str())));
        } else if (op == 'h') {
            Halt(std::atoi(arg.c_str()));
        } else if (op == 'g') {
            negative_length();
        } else if (op == 'd') {
            nested(std::atoi(arg.c_str()));
        }
    }
    do_exit();
}
