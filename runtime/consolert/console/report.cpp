// One writer for both reports; each line is one write statement of its own.
#include <consolert/console/report.h>

#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>

namespace rtl {

void write_report_line(Channel& t, uint16_t code, CodeAddress addr)
{
    ShortString address;
    address.length = 0;
    append_hex16(address, addr);
    // No I/O check follows these writes, so a failed one leaves its error pending instead of
    // raising a stop inside the report.
    write_text_shortstr(0, t, "Runtime error ");
    write_text_uint(0, t, code);
    write_text_shortstr(0, t, " at ");
    write_text_shortstr(0, t, address.view());
    writeln_end(t);
}

int write_backtrace_lines(Channel& t, CodeAddress addr, int room)
{
    write_text_shortstr(0, t, BackTraceStrFunc(addr).view());
    writeln_end(t);
    int written = 0;
    ShortString line;
    // Room is tested first, so a full report makes no further lookup; with room 2, callers 1 and 2
    // are asked for, never 3.
    while (written < room && BackTraceCallerStrFunc(addr, written + 1, line)) {
        write_text_shortstr(0, t, line.view());
        writeln_end(t);
        ++written;
    }
    return written;
}

void write_report_end(Channel& t) { writeln_end(t); }

} // namespace rtl
