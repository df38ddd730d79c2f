// Runs a built program as a child process with given standard input bytes
// and collects its standard output, standard error and exit status: with
// fork and exec on Linux (harness_posix.cpp), with CreateProcess on Windows
// (harness_windows.cpp), where a pipe is a Windows pipe and the exit status
// the whole code the program ended with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// What the child's standard input is.
enum class Feed {
    pipe,      // the input bytes through a pipe, closed after the last byte
    file,      // the input bytes in a regular file
    closed,    // descriptor 0 closed
    directory, // a directory opened as descriptor 0
};

// What the child's standard output is.
enum class Sink {
    pipe,        // collected
    full,        // /dev/full: every write is refused
    closed_pipe, // a pipe whose reading end is closed
    file,        // a regular file, collected after the run
    messages,    // Windows: a pipe in message mode, collected one WriteFile at a time
};

// A resource limit set in the child just before the program is started, as
// both its soft and its hard value (Linux: setrlimit).
struct Limit {
    int resource;        // RLIMIT_DATA, RLIMIT_STACK, RLIMIT_FSIZE, ...
    unsigned long value; // in the resource's unit (bytes for these)
};

struct Options {
    Feed feed = Feed::pipe;
    Sink sink = Sink::pipe;
    unsigned long address_space_limit = 0; // RLIMIT_AS in bytes; 0 for none
    std::vector<std::string> args;         // after the program path
    std::vector<std::string> prefix;       // a command the program runs under (strace ...)
    std::vector<Limit> limits;             // set after everything else the child does
    std::vector<std::string> env;          // NAME=value entries added to the child's environment
    // A reader of a piped standard output that goes away: once this many
    // bytes have come, it closes its end of the pipe, and only then is the
    // input written. 0: the output is read to its end.
    size_t reader_leaves_after = 0;
};

struct Result {
    std::string out;
    std::string err;
    int status = -1;                 // exit status (on Windows the whole exit code), or -1 when ended by a signal
    int signal = 0;                  // the signal that ended it, if any
    std::vector<std::string> writes; // Sink::messages: the bytes of each write, in order
    long peak_kib = -1;              // the process's peak resident memory in KiB as the system counts it (POSIX)
};

Result run(const std::string& program, std::string_view input, const Options& options = {});

// Options under which the program cannot have a block of more than `bytes`:
// a limit on its address space, or in the sanitizer build (whose shadow
// memory lies far beyond any such limit) the sanitizer's own cap on one
// allocation; on Windows, a job's limit on the process's memory.
Options allocation_limit(unsigned long bytes);

// Empty when allocation_limit holds; otherwise why it does not (wine takes
// a job's memory limit and does not enforce it).
std::string allocation_limit_unavailable();

// True when the programs run under wine.
bool under_wine();

// Empty when Sink::full is there; otherwise why not (Windows has no device
// that refuses every write: only wine's Z:\dev\full is one).
std::string full_device_unavailable();

// The test kit (tests/windows/kit): the folder of the running program, where
// the kit was unpacked, with '/' between its parts; every path of the
// harness lies under it there.
std::string kit_folder();

// Standard error without the line the sanitizer writes for each allocation
// it refuses ("==<pid>==WARNING: AddressSanitizer failed to allocate ..."):
// what the program itself wrote.
std::string without_allocation_warnings(std::string_view err);

// System calls of a run, counted by strace: write(2) on standard output and
// read(2) on standard input. Linux only.
struct SyscallCounts {
    bool counted = false; // false when strace is not available
    int writes = 0;
    int reads = 0;
    Result result;
};
SyscallCounts count_syscalls(const std::string& program, std::string_view input, Options options = {});

// Path of a program built into the build tree's bin/ folder.
std::string program(const char* name);

// Path of a program that the build made in the folder `dir` of the build
// tree (relative to its top).
std::string build_program(const char* dir, const char* name);

// Path of a file of the build tree (relative to its top).
std::string build_file(const char* relative);

// The 1-based number of the first line of the project's source file `file`
// (a path relative to the project) that contains `text`; 0 if none does.
int source_line(const char* file, std::string_view text);

// A regular expression for the full backtrace line of an address in
// `routine`, at the line of `file` (relative to the project) that holds
// `statement`.
std::string backtrace_line_pattern(const char* routine, const char* file, std::string_view statement);

// The text with every "\n" turned into "\r\n".
std::string crlf(std::string_view text);

// An interactive run on a pseudo-terminal, as a person at a terminal sees it:
// canonical line input, no echo, output bytes as written. Linux only (the
// Windows build runs its console dialogues from a pseudo-terminal on the
// build machine: tests/windows/console_dialogues.py).
struct Session {
    int pid = -1;
    int master = -1;
    int err = -1;
    std::string screen; // everything the program has shown so far
    std::string err_text;
};

Session start_on_terminal(const std::string& program, std::vector<std::string> args = {});
// Reads from the terminal until `text` has appeared after `from` in the screen,
// or until the timeout; returns whether it appeared.
bool wait_for(Session& s, std::string_view text, int timeout_ms = 5000);
void type(Session& s, std::string_view bytes);
bool still_running(Session& s, int settle_ms = 200);
Result finish(Session& s, int timeout_ms = 5000);

} // namespace harness
