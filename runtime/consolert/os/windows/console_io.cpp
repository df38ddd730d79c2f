// The standard streams, their transfers and the process exit on Windows:
// GetStdHandle, ReadFile, WriteFile, GetLastError, GetConsoleMode,
// GetConsoleOutputCP and ExitProcess.
#include <consolert/platform/platform.h>

#include <cstdio>
#include <cstdlib>
#include <windows.h>

#include <consolert/os/windows/console_codes.h>

// The slot of the import of fflush, in the program's import table.
extern "C" void* __imp_fflush;

namespace rtl::platform {

namespace {

// The three standard handles, each obtained once.
struct StandardHandles {
    bool known[3];
    HANDLE handle[3];
};

StandardHandles Standard;

constexpr DWORD kStandardHandleIds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

HANDLE as_handle(int64_t handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

int64_t standard_handle(StandardStream stream)
{
    const auto i = static_cast<size_t>(stream);
    if (!Standard.known[i]) {
        Standard.handle[i] = GetStdHandle(kStandardHandleIds[i]);
        Standard.known[i] = true;
    }
    return reinterpret_cast<int64_t>(Standard.handle[i]);
}

bool is_standard_handle(int64_t handle)
{
    for (size_t i = 0; i < 3; ++i)
        if (Standard.known[i] && reinterpret_cast<int64_t>(Standard.handle[i]) == handle)
            return true;
    return false;
}

// A write that its output refuses comes back as a refused write: nothing
// to prepare on Windows.
void prepare_process() {}

namespace {

// What C's stdout holds goes to the system before the runtime's own
// transfer: msvcrt's buffer is read in place (no call when it is empty),
// the universal C runtime's, opaque, is flushed.
void settle_c_stdout()
{
#if defined(_UCRT)
    const bool holds_bytes = true;
#else
    const FILE* out = stdout;
    const bool holds_bytes = out->_ptr != out->_base;
#endif
    if (holds_bytes && !c_streams_left_alone)
        std::fflush(stdout);
}

} // namespace

// ReadFile and WriteFile on a standard handle wait for data and for room:
// Windows hands a process synchronous handles, with no non-blocking mode
// but the no-wait mode of named pipes kept for LAN Manager, where a read
// with no data is refused (ERROR_NO_DATA) like any other refusal.
int64_t read_handle(int64_t handle, uint8_t* buffer, int64_t size, uint16_t& error)
{
    DWORD received = 0;
    settle_c_stdout();
    if (ReadFile(as_handle(handle), buffer, static_cast<DWORD>(size), &received, nullptr))
        return received;
    const windows::ReadRefusal refusal = windows::read_refusal(GetLastError());
    if (refusal.end_of_input)
        return 0;
    error = refusal.code;
    return -1;
}

int64_t write_handle(int64_t handle, const uint8_t* data, int64_t size)
{
    DWORD written = 0;
    settle_c_stdout();
    if (!WriteFile(as_handle(handle), data, static_cast<DWORD>(size), &written, nullptr))
        return -1;
    return written;
}

// Asked only after a short write: a console whose output code page counts
// characters reports fewer than the bytes it took.
bool short_write_is_complete(int64_t handle)
{
    DWORD mode = 0;
    return GetConsoleMode(as_handle(handle), &mode) && windows::code_page_counts_characters(GetConsoleOutputCP());
}

// The exit status carries the whole 16-bit code.
[[noreturn]] void exit_process(int32_t exit_code) { ExitProcess(static_cast<UINT>(exit_code)); }

[[noreturn]] void exit_program(int32_t code) { std::exit(code); }

void wait_for_process_end() { Sleep(INFINITE); }

namespace {

// The module that holds `p`, nullptr for none.
HMODULE module_of(const void* p)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(p), &module))
        return nullptr;
    return module;
}

} // namespace

// The C library is the C runtime DLL the program imports its streams from:
// msvcrt.dll, or with the universal C runtime ucrtbase.dll (its
// api-ms-win-crt-* names lead there). A program's address of fflush is
// only the stub that jumps to it; the import's slot, filled by the loader,
// holds fflush itself. Both DLLs may be loaded (a system DLL may bring
// msvcrt into a UCRT program), so it is asked which one the slot names.
// When the slot names the program itself, a C library linked in, its code
// cannot be told from the program's.
bool in_c_library(CodeAddress addr)
{
    const HMODULE c_library = module_of(__imp_fflush);
    if (c_library == nullptr || c_library == module_of(reinterpret_cast<const void*>(&in_c_library)))
        return true;
    return module_of(reinterpret_cast<const void*>(addr)) == c_library;
}

} // namespace rtl::platform
