// The loaded image that holds a code address on a POSIX system: the dynamic
// loader's list of loaded objects gives its file and its load bias; the
// program's own file is the one the system names (Linux: /proc/self/exe),
// or else the one it was started by.
#include <consolert/platform/platform.h>

#include <cstring>
#include <link.h>

#include <consolert/os/posix/system.h>

namespace rtl::platform {

namespace {

struct ImageSearch {
    uint64_t addr;
    bool found = false;
    bool is_program = false;
    bool unusable = false; // a path that cannot be opened safely
    uint64_t bias = 0;
    ShortString path{};
};

int visit_image(dl_phdr_info* info, size_t, void* data)
{
    ImageSearch& search = *static_cast<ImageSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const uint64_t start = info->dlpi_addr + ph.p_vaddr;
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

struct IdSearch {
    uint64_t addr;
    uint8_t* id;
    uint32_t capacity;
    uint32_t size = 0;
};

bool holds(const dl_phdr_info* info, uint64_t addr)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uint64_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && addr >= start && addr - start < ph.p_memsz)
            return true;
    }
    return false;
}

// The GNU build-id note among the image's loaded notes.
int visit_notes(dl_phdr_info* info, size_t, void* data)
{
    IdSearch& search = *static_cast<IdSearch*>(data);
    if (!holds(info, search.addr))
        return 0;
    constexpr uint32_t kNtGnuBuildId = 3;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
        const uint8_t* end = p + ph.p_memsz;
        while (end - p >= 12) {
            uint32_t header[3];
            std::memcpy(header, p, sizeof header);
            const uint64_t name_size = (uint64_t{header[0]} + 3) & ~uint64_t{3};
            const uint64_t desc_size = (uint64_t{header[1]} + 3) & ~uint64_t{3};
            const uint8_t* name = p + 12;
            if (name_size > static_cast<uint64_t>(end - name) ||
                desc_size > static_cast<uint64_t>(end - name) - name_size)
                break;
            const uint8_t* desc = name + name_size;
            if (header[2] == kNtGnuBuildId && header[0] == 4 && std::memcmp(name, "GNU", 4) == 0 && header[1] > 0 &&
                header[1] <= search.capacity) {
                std::memcpy(search.id, desc, header[1]);
                search.size = header[1];
                return 1;
            }
            p = desc + desc_size;
        }
    }
    return 1;
}

// The program's path as the system names its running file: its file's
// name now (Linux: " (deleted)" after it when it was removed, the file
// itself staying readable by posix::program_file_name).
bool named_program_path(ShortString& path)
{
    char buffer[kShortStringCapacity + 1];
    const int64_t n = posix::program_file(buffer, sizeof buffer);
    if (n <= 0 || n > kShortStringCapacity || buffer[0] != '/')
        return false;
    assign(path, {buffer, static_cast<size_t>(n)});
    return true;
}

// Where the system does not name it (Linux without /proc): the path the
// program was started by. Nothing then says the file at that path is still
// the running one, so it is taken only for a program with a build id,
// which the file must match.
bool start_program_path(uint64_t addr, ShortString& path)
{
    char buffer[kShortStringCapacity + 1];
    uint8_t id[64];
    if (running_build_id(addr, id, sizeof id) == 0)
        return false;
    const int64_t n = posix::program_start_path(buffer, sizeof buffer);
    if (n <= 0 || n > kShortStringCapacity || buffer[0] != '/')
        return false;
    assign(path, {buffer, static_cast<size_t>(n)});
    return true;
}

bool program_path(uint64_t addr, ShortString& path)
{
    return named_program_path(path) || start_program_path(addr, path);
}

} // namespace

const char* program_file() { return posix::program_file_name(); }

uint32_t running_build_id(uint64_t addr, uint8_t* id, uint32_t capacity)
{
    IdSearch search{addr, id, capacity};
    dl_iterate_phdr(visit_notes, &search);
    return search.size;
}

bool find_image(uint64_t addr, ShortString& path, uint64_t& bias, bool& is_program)
{
    path.length = 0;
    is_program = false;
    ImageSearch search{addr};
    dl_iterate_phdr(visit_image, &search);
    if (!search.found || search.unusable)
        return false;
    if (search.is_program && !program_path(addr, search.path))
        return false;
    path = search.path;
    bias = search.bias;
    is_program = search.is_program;
    return true;
}

} // namespace rtl::platform
