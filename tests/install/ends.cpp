// A program of one's own on the installed runtime, for the ways it ends and
// what C++ promises there. A global object writes a statement in its
// constructor and its destructor; main writes one, registers an atexit
// handler that writes one, and ends as its first word says; the program's
// finalization writes one too. The second word, when given, names a file
// that a global std::ofstream writes.
//
//   return     main returns 0          do_exit   rtl::do_exit()
//   exit       std::exit(5)            halt      rtl::Halt(7)
//   stop       a run-time error stop (201)
//   fault      a write through a null pointer (216)
//   throw      a std::runtime_error out of main, after a printf
//   int        an int thrown out of main
//   thread     a second thread writes a statement, then main ends
//   thread-stop  a second thread stops (201) while main waits
//   thread-throw a std::logic_error out of a second thread
//   dtor-stop  the global object's destructor stops (201)
//   finalizers   one finalizer more than the runtime's table holds, each
//                writing "f"
//   finalize-throw  the program's finalization throws, at a normal end and
//                after a stop (finalize-throw-stop)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <consolert/console/statement.h>
#include <consolert/console/stop.h>

using rtl::get_output;

namespace {

bool StopInDestructor;
bool ThrowInFinalization;

struct Global {
    Global() { rtl::writeln(get_output(), "ctor"); }
    ~Global()
    {
        rtl::writeln(get_output(), "dtor");
        if (StopInDestructor)
            rtl::handleerror(201);
    }
};

Global TheGlobal;
std::ofstream Log;

void at_exit() { rtl::writeln(get_output(), "atexit"); }

} // namespace

void rtl::finalize_program()
{
    rtl::writeln(get_output(), "finalize");
    if (ThrowInFinalization)
        throw std::runtime_error("fin");
}

int main(int argc, char** argv)
{
    const std::string_view how = argc > 1 ? argv[1] : "return";
    if (argc > 2) {
        Log.open(argv[2]);
        Log << "seize octets ..\n";
    }
    rtl::writeln(get_output(), "main");
    std::atexit(at_exit);
    ThrowInFinalization = how.starts_with("finalize-throw");
    if (how == "finalize-throw-stop")
        rtl::handleerror(201);
    if (how == "do_exit")
        rtl::do_exit();
    if (how == "exit")
        std::exit(5);
    if (how == "halt")
        rtl::Halt(7);
    if (how == "stop")
        rtl::handleerror(201);
    if (how == "fault") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (how == "throw") {
        std::printf("printf ");
        throw std::runtime_error("disque plein");
    }
    if (how == "int")
        throw 42;
    if (how == "thread")
        std::thread([] { rtl::writeln(get_output(), "thread"); }).join();
    if (how == "thread-throw")
        std::thread([] { throw std::logic_error("pas ici"); }).join();
    if (how == "thread-stop") {
        std::thread([] { rtl::handleerror(201); }).join();
        rtl::writeln(get_output(), "never");
    }
    if (how == "finalizers")
        for (int i = 0; i < rtl::kMaxFinalizers; ++i)
            rtl::add_finalizer([] { rtl::write(get_output(), "f"); });
    StopInDestructor = how == "dtor-stop";
    return 0;
}
