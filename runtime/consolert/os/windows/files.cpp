// The line-information reader's file reads on Windows (CreateFileA,
// ReadFile at an offset, CloseHandle), the syntax of its paths, the
// libraries it may load and the stack it has.
#include <consolert/platform/platform.h>

#include <windows.h>

namespace rtl::platform {

namespace {

HANDLE as_handle(int64_t file) { return reinterpret_cast<HANDLE>(file); }

// One ReadFile takes at most this many bytes.
constexpr uint64_t kLargestRead = uint64_t{1} << 30;

} // namespace

bool regular_file(const char* path, uint64_t& size)
{
    size = 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return false;
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

int64_t open_file(const char* path, uint64_t& size)
{
    size = 0;
    // Shared with every other user of the file; a handle that no child
    // process inherits. A directory cannot be opened this way.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    // Regular files only: no pipe, console or other device.
    LARGE_INTEGER file_size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &file_size) || file_size.QuadPart < 0) {
        CloseHandle(file);
        return -1;
    }
    size = static_cast<uint64_t>(file_size.QuadPart);
    return reinterpret_cast<int64_t>(file);
}

int64_t read_file(int64_t file, uint64_t offset, uint8_t* out, uint64_t n)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(as_handle(file), out, static_cast<DWORD>(n < kLargestRead ? n : kLargestRead), &got, &at))
        return got;
    // A read that starts at or past the end of the file.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

void close_file(int64_t file)
{
    if (file != -1)
        CloseHandle(as_handle(file));
}

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

// "X:\..." (a drive's root), or "\\server\share\..." and the "\\?\" forms.
bool is_absolute_path(std::string_view path)
{
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && is_path_separator(path[2]);
    const bool network = path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1]);
    return drive || network;
}

// Windows has no system copy of zlib or zstd; and GNU ld writes the debug
// sections of a PE image uncompressed.
void* load_library(SystemLibrary) { return nullptr; }

void* library_function(void*, const char*) { return nullptr; }

uint64_t stack_room()
{
    // The stack's reservation starts at the allocation base of the memory
    // the frame lies in; its last pages are the guard that reports the
    // overflow.
    constexpr uint64_t kGuard = 16 * 1024;
    const auto here = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    MEMORY_BASIC_INFORMATION memory{};
    if (VirtualQuery(reinterpret_cast<const void*>(here), &memory, sizeof memory) == 0)
        return UINT64_MAX;
    const auto low = reinterpret_cast<uint64_t>(memory.AllocationBase);
    return here > low + kGuard ? here - low - kGuard : 0;
}

void run_on_report_stack(ReportWork work, void* context) { work(context); }

} // namespace rtl::platform
