// The object file around the debug sections: where each named section lies
// in the file and how it is stored, the file's build id, and the links to a
// separate debug file (.gnu_debuglink) and to a multifile of shared debug
// data (.gnu_debugaltlink). Each object format has its own reader that
// fills the same ContainerInfo (elf_container.cpp for ELF, pe_container.cpp
// for PE); the search for the debug file and the loading of its sections
// need nothing else.
#pragma once

#include <cstdint>
#include <string_view>

#include <consolert/reader/dwarf_reader.h>
#include <consolert/reader/section_parts.h>

namespace rtl {

// The debug sections the reader loads, by role.
enum DebugSectionIndex : uint8_t {
    kLineSection,
    kInfoSection,
    kAbbrevSection,
    kArangesSection,
    kStrSection,
    kLineStrSection,
    kStrOffsetsSection,
    kAddrSection,
    kRnglistsSection,
    kRangesSection,
    kSupSection, // .debug_sup: the supplementary file of DWARF 5
    kDebugSectionCount
};

// The first sections of DebugSectionIndex, which the lookup requires.
inline constexpr int kRequiredSections = 4;

// Section names without their leading "." and format prefix: ELF names them
// ".debug_line" (or ".zdebug_line", compressed the old GNU way).
inline constexpr std::string_view kDebugSectionNames[kDebugSectionCount] = {
    "line", "info", "abbrev", "aranges", "str", "line_str", "str_offsets", "addr", "rnglists", "ranges", "sup",
};

enum class Compression : uint8_t {
    none,
    zlib,       // a zlib stream (ELFCOMPRESS_ZLIB, or the "ZLIB" header of .zdebug_ sections)
    zstd,       // a Zstandard frame (ELFCOMPRESS_ZSTD)
    unsupported // compressed in a way this reader does not read: the section is damaged
};

// Where a section's stored bytes lie.
struct SectionPlace {
    bool present = false;
    uint64_t offset = 0; // of the stored bytes (after a compression header)
    uint64_t size = 0;   // stored bytes
    Compression compression = Compression::none;
    uint64_t uncompressed_size = 0; // the size the header announces, when compressed
};

inline constexpr int kMaxBuildIdSize = 64;
inline constexpr int kPeImageStampsSize = 12;

struct ContainerInfo {
    SectionPlace debug[kDebugSectionCount];
    SectionPlace debuglink;    // .gnu_debuglink: a file name, then its CRC-32 at the next multiple of 4
    SectionPlace debugaltlink; // .gnu_debugaltlink: a file name, then the build id of that file
    uint8_t build_id[kMaxBuildIdSize];
    uint8_t build_id_size = 0; // 0: the file has none
    // A PE image's stamps (kPeImageStampsSize bytes, set_pe_image_stamps),
    // which tell whether the file is the image a process loaded; 0 bytes
    // for a file of another format.
    uint8_t image_stamps[kPeImageStampsSize];
    uint8_t image_stamps_size = 0;
};

// The stamps of a PE image as platform::running_build_id gives those of a
// loaded module: its header's TimeDateStamp, SizeOfImage and CheckSum, each
// in four bytes, least significant first.
inline void set_pe_image_stamps(uint32_t time_stamp, uint32_t size_of_image, uint32_t checksum, ContainerInfo& out)
{
    const uint32_t words[3] = {time_stamp, size_of_image, checksum};
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            out.image_stamps[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    out.image_stamps_size = kPeImageStampsSize;
}

// What identifies the file as the image a process runs: its build id, or a
// PE image's stamps.
inline ByteSpan image_identity(const ContainerInfo& info)
{
    if (info.build_id_size != 0)
        return {info.build_id, info.build_id_size};
    return {info.image_stamps, info.image_stamps_size};
}

// Reads the section table (and the build-id note) of the open file `file`
// (a handle of platform::open_file) of `file_size` bytes. Every place filled
// in lies within the file. Returns false when the file is of no format this
// reader knows or its table is damaged.
bool read_container(int64_t file, uint64_t file_size, ContainerInfo& out);

// One reader per object format, tried in turn by read_container: ELF
// (elf_container.cpp) and PE (pe_container.cpp, the Windows images, which
// have no build id).
bool read_elf_container(int64_t file, uint64_t file_size, ContainerInfo& out);
bool read_pe_container(int64_t file, uint64_t file_size, ContainerInfo& out);

// A block of a container's tables read from the file (section headers, name
// tables, notes), freed when it goes out of scope.
struct Block {
    // Larger tables are not those of a file this reader serves.
    static constexpr uint64_t kMaxSize = uint64_t{16} << 20;

    uint8_t* data = nullptr;
    uint64_t size = 0;
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();

    // Reads the `n` bytes at `offset` of `file` (of `file_size` bytes).
    // False when they do not lie within the file, are more than kMaxSize,
    // or cannot be had or read.
    bool read(int64_t file, uint64_t file_size, uint64_t offset, uint64_t n);
    ByteSpan span() const { return {data, static_cast<size_t>(size)}; }
};

// True when `size` bytes at `offset` lie within a file of `file_size` bytes,
// without an overflowing sum.
inline bool in_file(uint64_t file_size, uint64_t offset, uint64_t size)
{
    return offset <= file_size && size <= file_size - offset;
}

} // namespace rtl
