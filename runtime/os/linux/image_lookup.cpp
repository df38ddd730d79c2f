// The loaded image that holds a code address on Linux: the dynamic
// loader's list of loaded objects gives its file and its load bias.
#include <consolert/platform/platform.h>

#include <cstring>
#include <link.h>
#include <unistd.h>

namespace rtl::platform {

namespace {

// Carries one lookup through dl_iterate_phdr: find_image sets `addr`, visit_image fills in the
// rest, and the fields keep their defaults when no object holds the address.
struct ImageSearch {
    uint64_t addr;
    bool found = false;
    bool is_program = false;
    bool unusable = false; // a path that cannot be opened safely
    uint64_t bias = 0;
    ShortString path{};
};

// A nonzero result ends dl_iterate_phdr's walk, so the first object with a loaded segment over the
// address decides the answer; 0 moves on to the next object.
int visit_image(dl_phdr_info* info, size_t, void* data)
{
    ImageSearch& search = *static_cast<ImageSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const uint64_t start = info->dlpi_addr + ph.p_vaddr;
        // The lower bound is tested first because the unsigned difference would wrap for an
        // address below `start`. With start 0x1000 and size 0x200, 0x11ff matches and 0x1200 does
        // not.
        if (search.addr < start || search.addr - start >= ph.p_memsz)
            continue;
        search.found = true;
        search.bias = info->dlpi_addr;
        const char* name = info->dlpi_name;
        // The program itself is the object without a name.
        search.is_program = name == nullptr || name[0] == '\0';
        if (!search.is_program) {
            const size_t n = std::strlen(name);
            // A library named without a directory ("linux-vdso.so.1") or
            // relative to a directory would be opened relative to the
            // working directory, which may hold anything.
            search.unusable = n > kShortStringCapacity || name[0] != '/';
            assign(search.path, {name, n});
        }
        return 1;
    }
    return 0;
}

} // namespace

// On failure `path` is empty and `is_program` false, but `bias` is left untouched.
bool find_image(uint64_t addr, ShortString& path, uint64_t& bias, bool& is_program)
{
    path.length = 0;
    is_program = false;
    ImageSearch search{addr};
    dl_iterate_phdr(visit_image, &search);
    if (!search.found || search.unusable)
        return false;
    if (search.is_program) {
        // readlink cuts a long target silently and adds no terminator. The one spare byte exposes
        // this: a result of kShortStringCapacity + 1 means the path does not fit.
        char buffer[kShortStringCapacity + 1];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n <= 0 || n > kShortStringCapacity || buffer[0] != '/')
            return false;
        assign(search.path, {buffer, static_cast<size_t>(n)});
    }
    path = search.path;
    bias = search.bias;
    is_program = search.is_program;
    return true;
}

} // namespace rtl::platform
