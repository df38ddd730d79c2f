// The loaded image that holds a code address on Windows: VirtualQuery gives
// the allocation base of the memory at the address, which is the image's
// load address when the memory is an image's; GetModuleFileNameA gives the
// image's file. The file tells the address the image was linked for.
#include <consolert/platform/platform.h>

#include <windows.h>

namespace rtl::platform {

namespace {

// The PE header fields the lookup needs: the offset of the PE header in the
// DOS header; after the signature and the COFF file header, the optional
// header of a 64-bit image with its preferred load address.
constexpr uint64_t kOffNewHeader = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint64_t kOffImageBase = 24; // within the optional header

uint32_t little_endian(const uint8_t* bytes, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

bool read_at(int64_t file, uint64_t offset, uint8_t* out, uint64_t n)
{
    return read_file(file, offset, out, n) == static_cast<int64_t>(n);
}

// The ImageBase that the PE32+ file at `path` records. The copy of the
// header in memory is no witness: a loader that moves an image may write
// the new base into it.
bool preferred_base(const char* path, uint64_t& base)
{
    uint64_t size = 0;
    const int64_t file = open_file(path, size);
    if (file < 0)
        return false;
    uint8_t dos[4];
    uint8_t pe[4 + kCoffHeaderSize + kOffImageBase + 8];
    bool ok = read_at(file, kOffNewHeader, dos, sizeof dos);
    if (ok) {
        const uint64_t at = little_endian(dos, 4);
        ok = read_at(file, at, pe, sizeof pe) && little_endian(pe, 4) == kPeSignature &&
             little_endian(pe + 4 + kCoffHeaderSize, 2) == kPe32PlusMagic;
    }
    if (ok) {
        const uint8_t* field = pe + 4 + kCoffHeaderSize + kOffImageBase;
        base = (uint64_t{little_endian(field + 4, 4)} << 32) | little_endian(field, 4);
    }
    close_file(file);
    return ok;
}

// The last image found: a report looks up many addresses of one image.
struct FoundImage {
    bool valid;
    HMODULE module;
    ShortString path;
    uint64_t bias;
};

FoundImage Last;

// Whether the file lies in the Windows folder (system32, WinSxS, ...): the
// system's own libraries, whose lines are not the program's to name. On
// Windows they carry no DWARF; wine's builds of them do, and without this
// a report under wine would name their routines.
bool is_system_file(std::string_view path)
{
    char folder[kShortStringCapacity + 1];
    const UINT n = GetSystemWindowsDirectoryA(folder, sizeof folder);
    if (n == 0 || n >= sizeof folder || path.size() <= n || !is_path_separator(path[n]))
        return false;
    for (UINT i = 0; i < n; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(path[i]) != lower(folder[i]))
            return false;
    }
    return true;
}

} // namespace

// The images of GNU ld for Windows carry no build id: what tells whether a
// file is the image loaded are the stamps of its header, which the loader
// maps unchanged: TimeDateStamp, SizeOfImage and CheckSum (the checksum of
// the whole file), four bytes each, least significant first, as the line
// reader takes them from the file.
uint32_t running_build_id(uint64_t addr, uint8_t* id, uint32_t capacity)
{
    constexpr uint32_t kStampsSize = 12;
    MEMORY_BASIC_INFORMATION memory{};
    if (capacity < kStampsSize || VirtualQuery(reinterpret_cast<const void*>(addr), &memory, sizeof memory) == 0 ||
        memory.Type != MEM_IMAGE || memory.AllocationBase == nullptr)
        return 0;
    const auto* base = static_cast<const uint8_t*>(memory.AllocationBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return 0;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return 0;
    const uint32_t words[3] = {nt->FileHeader.TimeDateStamp, nt->OptionalHeader.SizeOfImage,
                               nt->OptionalHeader.CheckSum};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            id[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    return kStampsSize;
}

// Windows gives no name that opens a running image's own file.
const char* program_file() { return nullptr; }

bool find_image(uint64_t addr, ShortString& path, uint64_t& bias, bool& is_program)
{
    path.length = 0;
    is_program = false;
    MEMORY_BASIC_INFORMATION memory{};
    HMODULE module = nullptr;
    if (VirtualQuery(reinterpret_cast<const void*>(addr), &memory, sizeof memory) == 0) {
        // Memory that cannot be queried: taken for the program's own.
        module = GetModuleHandleA(nullptr);
    } else if (memory.Type == MEM_IMAGE && memory.AllocationBase != nullptr) {
        module = static_cast<HMODULE>(memory.AllocationBase);
    } else {
        // Heap, stack, free memory: no image. (For free memory the
        // allocation base is null, which GetModuleFileNameA would take for
        // the program.)
        return false;
    }
    is_program = module == GetModuleHandleA(nullptr);
    if (Last.valid && Last.module == module) {
        path = Last.path;
        bias = Last.bias;
        return true;
    }
    char name[kShortStringCapacity + 1];
    const DWORD n = GetModuleFileNameA(module, name, sizeof name);
    // A return of the buffer's size is a path cut short; a path that is not
    // absolute would be opened relative to the working directory.
    if (n == 0 || n >= sizeof name || !is_absolute_path({name, n}) || is_system_file({name, n}))
        return false;
    uint64_t base = 0;
    if (!preferred_base(name, base))
        return false;
    Last.valid = true;
    Last.module = module;
    assign(Last.path, {name, n});
    Last.bias = reinterpret_cast<uint64_t>(module) - base;
    path = Last.path;
    bias = Last.bias;
    return true;
}

} // namespace rtl::platform
