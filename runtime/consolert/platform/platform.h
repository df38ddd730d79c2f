// What the runtime asks of the operating system. Each operating system's
// folder (os/posix with os/linux, os/windows) implements every function here, and nothing
// outside those folders calls the system: the channels, the stop, the
// line-information reader and the fault handler are written against this
// header alone (and processor.h, for what the processor does).
#pragma once

#include <cstdint>
#include <string_view>

#include <consolert/base/code_address.h>
#include <consolert/base/shortstring.h>

namespace rtl::platform {

// ---- Standard streams and process exit ----

enum class StandardStream : uint8_t { input, output, error };

// The handle of a standard stream, as the transfer functions take it.
int64_t standard_handle(StandardStream stream);

// True for a handle that standard_handle returned.
bool is_standard_handle(int64_t handle);

// Start-up: the process is made to report a write that its output refuses
// (a closed pipe, a file-size limit) as a refused write, not to end at once.
void prepare_process();

// One read of at most `size` bytes into `buffer`. Returns the count read, 0
// at the end of input, or -1 for a refused read, with `error` set to the
// run-time error code the refusal gives. On Linux a handle left
// non-blocking is waited for as a blocking one would wait, so that "no data
// yet" is no refusal.
int64_t read_handle(int64_t handle, uint8_t* buffer, int64_t size, uint16_t& error);

// A write of `size` bytes, in one call to the system when it takes them all.
// Where the system may take part of them without an error (Linux), the rest
// follows in further calls, and a non-blocking handle is waited for. Returns
// the count written (fewer than `size` only when the system refused the
// rest, or on Windows for the count that short_write_is_complete judges),
// or -1 when refused at once.
int64_t write_handle(int64_t handle, const uint8_t* data, int64_t size);

// True when a write to `handle` that wrote fewer bytes than asked still
// counts as complete (a console that counts characters, not bytes).
bool short_write_is_complete(int64_t handle);

// Ends the process with `exit_code` as its exit status, as the system
// carries it.
[[noreturn]] void exit_process(int32_t exit_code);

// Ends the process as C++'s exit does, with `code` as exit_process carries
// it: the atexit handlers and static destructors, C's streams, the exit.
[[noreturn]] void exit_program(int32_t code);

// Waits, for a thread that must not go on while another ends the process;
// returns only when woken for no reason (the caller waits again).
void wait_for_process_end();

// Whether `addr` lies in the C library, whose streams a fault there may
// have left halfway through a change. True also when that cannot be told:
// a C library linked into the program itself.
bool in_c_library(CodeAddress addr);

// Whether C's streams are to be left alone (a fault came from inside the C
// library). Until then read_handle and write_handle hand what C's stdout
// holds (printf, std::cout) to the system first, so that the program's
// output keeps its order on a pipe or a file as on a terminal; a program
// that never uses C's stdio pays one test of its buffer per transfer.
inline bool c_streams_left_alone = false;

// ---- The main routine under the default fault handler ----

using MainRoutine = int (*)();

// Highest stack address a frame of the program may have; set at entry,
// before run_guarded.
inline const void* stack_top = nullptr;

// Installs the fault handler and calls `main_routine` from a frame that
// guards it, with the frame register cleared so that every frame walk ends
// there. A fault while it runs ends the process with the fault report;
// otherwise, when it returns, ends as do_exit() does, with what it returned
// as the exit status (Halt).
[[noreturn]] void run_guarded(MainRoutine main_routine);

// ---- The frames of a run-time error stop's report ----

// Takes one return address of the walk below; returns false to end it.
using FrameLine = bool (*)(void* context, CodeAddress return_address);

// Walks the callers of a stop. `error_addr` and `error_frame` are the return
// address and the frame of the routine that asked for the stop on its
// caller's behalf (RTL_STOP_FRAME), a routine that is still running: the
// walk starts in the routine that `error_addr` lies in and gives `line` the
// return address into each of its callers, innermost first, up to and
// including the return address into the frame that calls the main routine.
// It ends earlier at a return address of 0, at a frame that does not lie
// between the walker's own frame and the top of the stack, or when `line`
// returns false.
void walk_stop_frames(CodeAddress error_addr, const void* error_frame, FrameLine line, void* context);

// ---- Image lookup and file reads, for the line-information reader ----

// Finds the loaded image (the program or a shared library) that holds
// `addr`. Sets `path` to its file (for the program on Linux: the name
// /proc/self/exe gives, or without /proc the path it was started by, the
// latter only for a program with a build id), `bias` to the difference between the
// address where it was loaded and the addresses its file records, and
// `is_program` to whether it is the program's own executable. Returns false
// for an address in no image, for a path a short string cannot hold and for
// a path that is not absolute (it would be taken relative to the working
// directory).
bool find_image(uint64_t addr, ShortString& path, uint64_t& bias, bool& is_program);

// The name by which the running program's own file opens, whatever became
// of its path since it started (renamed, deleted, another file put there):
// "/proc/self/exe" on Linux with /proc mounted. nullptr where there is
// none: the file at the path find_image gives is then read, and must match
// the running image (its build id on Linux, its header's stamps on
// Windows).
const char* program_file();

// The build id of the running image that holds `addr`, as its loaded notes
// record it (on Windows, whose images carry none, the stamps of its loaded
// header: TimeDateStamp, SizeOfImage, CheckSum): at most `capacity` bytes
// into `id`. Returns its size, 0 when the image has none (or the system
// keeps none).
uint32_t running_build_id(uint64_t addr, uint8_t* id, uint32_t capacity);

// Whether `path` names a regular file, found without opening it (a device
// or a FIFO is never opened); sets `size` to its size.
bool regular_file(const char* path, uint64_t& size);

// The bytes of stack left below the caller's frame on the stack it runs on,
// UINT64_MAX when the system does not tell.
uint64_t stack_room();

using ReportWork = void (*)(void* context);

// Runs `work` on a stack reserved for the reports' lookups, wherever the
// program stopped: a stop deep in a small stack (Linux's stack limit) still
// leaves the lookup, and the C library and dynamic loader it calls, their
// room. Runs it in place when the caller is on that stack already, or where
// the system's stack cannot run out before its own guard reports it
// (Windows, whose thread stacks have their reservation).
void run_on_report_stack(ReportWork work, void* context);

// Opens `path` for reading when it names a regular file, without waiting
// on it and without handing it to a child process. Sets `size` to its size.
// Returns the file's handle, or -1 (also for a directory, a device or a
// pipe).
int64_t open_file(const char* path, uint64_t& size);

// Reads up to `n` bytes at `offset`. Returns the count read, 0 at the end of
// the file, -1 on an error.
int64_t read_file(int64_t file, uint64_t offset, uint8_t* out, uint64_t n);

void close_file(int64_t file);

// The syntax of the system's file names: the separators between the
// directories of a path ('/' on Linux; a backslash or '/' on Windows), and
// whether a path names its file independently of the working directory (a
// path from '/' on Linux; from a drive letter, colon and separator, or a
// network path, on Windows).
bool is_path_separator(char c);
bool is_absolute_path(std::string_view path);

// ---- Libraries loaded at the moment of need ----

// The system's libraries the line-information reader may use: the
// decompressors of compressed debug sections.
enum class SystemLibrary : uint8_t { zlib, zstd };

// Loads the system's copy of `library`, or finds it already loaded. Returns
// nullptr when the system has none. Called only while a report is written,
// so that a program that writes none never loads it.
void* load_library(SystemLibrary library);

// The function `name` of a library that load_library gave; nullptr when it
// has none.
void* library_function(void* library, const char* name);

} // namespace rtl::platform
