// A test program of reports that something interrupts. Its command-line
// word says what the backtrace hook does when a report asks it for a line:
//
//   fault-once    its first call faults (a load from an unmapped page)
//   fault-always  every call faults
//   halt          calls Halt(42)
//   stop-once     its first call stops with 3 (handleerror)
//   throw-once    its first call throws an exception that nothing catches
//
// then the program stops with 106, whose report asks the hook for its
// second line. With "fault-then-" before the word, the program faults
// instead, and the fault report meets the hook.
#include <cstdint>
#include <string>

#include "probe_words.h"
#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>
#include <consolert/console/stop.h>

using namespace rtl;

namespace {

std::string mode;
int calls;

volatile uintptr_t unmapped = 8;

[[gnu::noinline]] void fault() { (void)*reinterpret_cast<volatile const int*>(unmapped); }

ShortString hook(CodeAddress addr)
{
    const bool first = calls++ == 0;
    if (mode == "fault-always" || (mode == "fault-once" && first))
        fault();
    if (mode == "halt")
        Halt(42);
    if (mode == "stop-once" && first)
        handleerror(3);
    if (mode == "throw-once" && first)
        throw 1;
    return SysBackTraceStr(addr);
}

} // namespace

void rtl::finalize_program() {}

int main()
{
    mode = probe::first_word();
    const bool fault_first = mode.rfind("fault-then-", 0) == 0;
    if (fault_first)
        mode.erase(0, 11);
    BackTraceStrFunc = hook;
    if (fault_first)
        fault();
    handleerror(106);
}
