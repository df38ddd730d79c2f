// The fault probe of the Windows build: performs the fault its command-line
// word names. Before a fault whose instruction it knows, it writes
// "expect $<address>" on Output; it always writes "anchor $<address of
// probe_null_load>" first, so that a test can match the report's addresses
// with the symbols of the executable. Its finalization writes the
// floating-point settings it finds, as "fpu $<MXCSR> $<x87 control word>".
// The cases of every platform are in faultprobe.cpp; these are
// Windows's own:
//
//   raise:<code>:<mxcsr>   loads <mxcsr> (hexadecimal), then RaiseException
//                          with the exception code <code> (hexadecimal)
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "faultprobe.h"
#include <consolert/console/channel.h>

extern "C" {
void probe_cli();
void probe_raise_at_prefetch(EXCEPTION_RECORD* record);
void probe_raise_at_prefetchw(EXCEPTION_RECORD* record);
void probe_raise_at_overlong_prefetch(EXCEPTION_RECORD* record);
extern const unsigned char probe_cli_fault[], probe_raise_at_overlong_prefetch_fault[];
}

using namespace rtl;
using probe::expect;

namespace {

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
    fault_settings::load_settings(mxcsr);
    RaiseException(code, 0, 0, nullptr);
}

const probe::LeafCase kLeaves[] = {
    {"cli", probe_cli_fault, probe_cli},
};

} // namespace

std::span<const probe::LeafCase> probe::platform_leaves() { return kLeaves; }

void probe::run_platform_case(const std::string& c)
{
    if (c == "prefetch") {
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
