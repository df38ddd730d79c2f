// A program on the runtime with a main of its own, as C++ has it: it takes
// its arguments, writes with C's streams (printf, and std::cout on them),
// with no line end, and then does what its first word asks:
//
//   return <n>   returns n from main
//   exit         ends with rtl::do_exit()
//   stop         stops with run-time error 106 (rtl::handleerror)
//   fault        reads through a null pointer in the program
//   printf-fault faults inside printf, on a string that cannot be read
//
// Its text begins "argc=<argc>", then each word after the program's path,
// then "envp=yes" when the environment came too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <consolert/console/stop.h>

namespace {

int* volatile NoTarget = nullptr;
const char* volatile Unreadable = reinterpret_cast<const char*>(16);

// The load is written as an instruction, so that a sanitizer build faults
// as the others do instead of reporting the null pointer itself.
[[gnu::noinline]] int read_nothing()
{
    int value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(NoTarget) : "memory");
    return value;
}

} // namespace

int main(int argc, char** argv, char** envp)
{
    std::printf("argc=%d", argc);
    for (int i = 1; i < argc; ++i)
        std::printf(" %s", argv[i]);
    std::printf(" envp=%s", envp != nullptr && envp[0] != nullptr ? "yes" : "no");
    std::cout << " sans endl";
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "exit") == 0)
        rtl::do_exit();
    if (std::strcmp(what, "stop") == 0)
        rtl::handleerror(106);
    if (std::strcmp(what, "fault") == 0)
        return read_nothing();
    if (std::strcmp(what, "printf-fault") == 0)
        std::printf(" %s", Unreadable);
    return argc > 2 ? std::atoi(argv[2]) : 0;
}
