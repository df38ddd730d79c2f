// The line-information reader's file reads and libraries on a POSIX system.
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <consolert/platform/platform.h>

namespace rtl::platform {

bool regular_file(const char* path, uint64_t& size)
{
    size = 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

int64_t open_file(const char* path, uint64_t& size)
{
    size = 0;
    // O_NONBLOCK: opening a FIFO neither waits for a writer nor, once the
    // type check below has turned it away, leaves anything waiting.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    // A descriptor above 2, so that a closed standard stream is never taken
    // over by a debug file.
    if (fd <= STDERR_FILENO) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        if (high < 0)
            return -1;
        fd = high;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

int64_t read_file(int64_t file, uint64_t offset, uint8_t* out, uint64_t n)
{
    ssize_t got;
    do {
        got = pread(static_cast<int>(file), out, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

void close_file(int64_t file)
{
    if (file >= 0)
        close(static_cast<int>(file));
}

bool is_path_separator(char c) { return c == '/'; }

bool is_absolute_path(std::string_view path) { return !path.empty() && path[0] == '/'; }

#ifdef LINEINFO_LINKED_DECOMPRESSORS
// A static program has no loader to load a library with, and the reader
// calls the decompressors linked into it: nothing is loaded.
void* load_library(SystemLibrary) { return nullptr; }

void* library_function(void*, const char*) { return nullptr; }
#else
void* load_library(SystemLibrary library)
{
    // The names of the libraries' ABI versions, as the dynamic loader finds
    // them (the same search as for the program's own libraries).
    const char* name = library == SystemLibrary::zlib ? "libz.so.1" : "libzstd.so.1";
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* library_function(void* library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }
#endif

} // namespace rtl::platform
