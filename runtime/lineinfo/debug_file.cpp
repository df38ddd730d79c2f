// Finding and loading the debug file of an image.
//
// Every file is opened through platform::open_file, which turns away
// anything but a regular file without waiting on it (a FIFO, a device, a
// directory). Each file's size is checked before a byte of it is read, and
// every section's size before it is allocated: a report stays bounded in
// time and memory whatever the file system holds.
#include <consolert/lineinfo/debug_file.h>

#include <cstdlib>
#include <cstring>

#include <consolert/lineinfo/decompress.h>
#include <consolert/platform/platform.h>

#ifndef LINEINFO_INSTALL_PREFIX
#define LINEINFO_INSTALL_PREFIX "/usr"
#endif
#ifndef LINEINFO_INSTALL_BINDIR
#define LINEINFO_INSTALL_BINDIR "bin"
#endif

namespace rtl {

namespace {

// Limits. The debug files of these programs are well below 1 MiB and those
// of the C library below 10 MiB; 1 GiB leaves room for any program's debug
// file, while checksumming it takes about a second. One section in memory
// is at most 256 MiB, and all the sections of one debug file and its
// multifile at most 1 GiB.
inline constexpr uint64_t kMaxDebugFileSize = uint64_t{1} << 30;
inline constexpr uint64_t kMaxSectionSize = uint64_t{256} << 20;
inline constexpr uint64_t kMaxLoadedSize = uint64_t{1} << 30;
// Bytes that the process checksums over its whole life, whatever the number
// of lines and candidate files: a few full-size candidates at most.
inline constexpr uint64_t kChecksumBudget = uint64_t{4} << 30;
uint64_t checksum_budget = kChecksumBudget;
// A link section holds a file name (at most a path's 255 bytes) and a CRC
// or a build id: anything larger is not one.
inline constexpr uint64_t kMaxLinkSize = 512;

inline constexpr std::string_view kStandardDebugDir = "/usr/lib/debug";

// The CRC-32 tables for eight bytes at a time ("slicing by 8"): entry[0] is
// the classic byte table, entry[k] the CRC of a byte followed by k zero
// bytes. A checksum runs at about a byte per cycle.
struct CrcTable {
    uint32_t entry[8][256];
};

constexpr CrcTable make_crc_table()
{
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t.entry[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t.entry[k][i] = (t.entry[k - 1][i] >> 8) ^ t.entry[0][t.entry[k - 1][i] & 0xFF];
    return t;
}

inline constexpr CrcTable kCrcTable = make_crc_table();

ByteSpan span_of(const OwnedBytes& b) { return {b.data, static_cast<size_t>(b.size)}; }

// A path being put together; too long a path is no path (a short string
// could not hold it, so the file is not found).
struct Path {
    char text[kShortStringCapacity + 1];
    size_t length = 0;
    bool ok = true;

    Path() { text[0] = '\0'; }
    Path& add(std::string_view part)
    {
        if (!ok || part.size() > kShortStringCapacity - length) {
            ok = false;
            return *this;
        }
        if (part.empty())
            return *this; // an empty view may have no bytes at all
        std::memcpy(text + length, part.data(), part.size());
        length += part.size();
        text[length] = '\0';
        return *this;
    }
    std::string_view view() const { return {text, length}; }
};

// The directory part of `path`, with its final separator; empty for a name
// without one.
std::string_view directory_of(std::string_view path)
{
    size_t slash = path.size();
    while (slash > 0 && !platform::is_path_separator(path[slash - 1]))
        --slash;
    return {path.data(), slash};
}

void free_loaded(LoadedFile& f)
{
    platform::close_file(f.fd);
    f.fd = -1;
    for (OwnedBytes& b : f.section)
        free_bytes(b);
}

// An open candidate file with its section table.
struct Candidate {
    int64_t fd = -1;
    uint64_t size = 0;
    ContainerInfo info;
    Path path;
};

void drop(Candidate& c)
{
    platform::close_file(c.fd);
    c.fd = -1;
}

// Opens `path` when it is a regular file of at most kMaxDebugFileSize bytes
// with a section table this reader knows.
bool open_candidate(const Path& path, Candidate& c)
{
    c.fd = -1;
    if (!path.ok || path.length == 0)
        return false;
    c.path = path;
    c.fd = platform::open_file(path.text, c.size);
    if (c.fd < 0)
        return false;
    if (c.size <= kMaxDebugFileSize && read_container(c.fd, c.size, c.info))
        return true;
    drop(c);
    return false;
}

bool has_required_sections(const ContainerInfo& info)
{
    for (int i = 0; i < kRequiredSections; ++i)
        if (!info.debug[i].present)
            return false;
    return true;
}

bool same_id(const ContainerInfo& info, const uint8_t* id, size_t n)
{
    return n > 0 && info.build_id_size == n && std::memcmp(info.build_id, id, n) == 0;
}

// The CRC-32 of the whole file, charged to the process's checksum budget. A
// file that grows or shrinks while it is read fails.
bool file_crc32(int64_t fd, uint64_t size, uint32_t& crc)
{
    if (size > checksum_budget)
        return false;
    checksum_budget -= size;
    constexpr uint64_t kBufferSize = 65536; // on the heap: a report may run short of stack
    OwnedBytes buffer;
    if (!allocate_bytes(buffer, kBufferSize))
        return false;
    uint64_t offset = 0;
    crc = 0;
    bool ok = true;
    while (ok && offset < size) {
        const uint64_t want = size - offset < kBufferSize ? size - offset : kBufferSize;
        const int64_t got = platform::read_file(fd, offset, buffer.data, want);
        ok = got > 0;
        if (ok) {
            crc = crc32_update(crc, buffer.data, static_cast<uint64_t>(got));
            offset += static_cast<uint64_t>(got);
        }
    }
    free_bytes(buffer);
    uint8_t past_end = 0;
    return ok && platform::read_file(fd, offset, &past_end, 1) == 0;
}

void append_hex(Path& p, const uint8_t* bytes, size_t n)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        const char pair[2] = {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
        p.add({pair, 2});
    }
}

// <dir>/.build-id/xx/yyyy.debug, for a build id of two bytes at least.
Path build_id_path(std::string_view dir, const uint8_t* id, size_t n)
{
    Path p;
    p.add(dir).add("/.build-id/");
    append_hex(p, id, 1);
    p.add("/");
    append_hex(p, id + 1, n - 1);
    p.add(".debug");
    return p;
}

// How a file is known to be the one a link names.
enum class Identity : uint8_t {
    debug_file, // a debug file: its build id, and the sections the lookup needs
    multifile,  // a GNU multifile (.gnu_debugaltlink): its build id
    supplement, // a DWARF 5 supplementary file: the checksum of its own .debug_sup
};

bool supplement_checksum_is(const Candidate& c, const uint8_t* id, size_t n);

bool is_identified(const Candidate& c, Identity identity, const uint8_t* id, size_t n)
{
    switch (identity) {
    case Identity::debug_file: return same_id(c.info, id, n) && has_required_sections(c.info);
    case Identity::multifile: return same_id(c.info, id, n) && c.info.debug[kInfoSection].present;
    case Identity::supplement: return supplement_checksum_is(c, id, n) && c.info.debug[kInfoSection].present;
    }
    return false;
}

// The first file by build id (the id of `n` bytes) that is the one wanted.
bool find_by_build_id(const DebugDirs& dirs, const uint8_t* id, size_t n, Identity identity, Candidate& out)
{
    if (n < 2)
        return false;
    for (int i = 0; i < dirs.count; ++i) {
        if (!open_candidate(build_id_path(dirs.dir[i].view(), id, n), out))
            continue;
        if (is_identified(out, identity, id, n))
            return true;
        drop(out);
    }
    return false;
}

// Reads a link section of at most kMaxLinkSize bytes into `buffer`
// (kMaxLinkSize bytes), inflating it when compressed.
bool read_link(const Candidate& c, const SectionPlace& place, uint8_t* buffer, ByteReader& r)
{
    if (!place.present)
        return false;
    if (place.compression == Compression::none) {
        if (place.size > kMaxLinkSize || !read_exact(c.fd, place.offset, buffer, place.size))
            return false;
        r = make_reader({buffer, static_cast<size_t>(place.size)});
        return true;
    }
    if (place.uncompressed_size > kMaxLinkSize || place.size > kMaxLinkSize)
        return false;
    uint8_t stored[kMaxLinkSize];
    if (!read_exact(c.fd, place.offset, stored, place.size) ||
        !decompress(place.compression, {stored, static_cast<size_t>(place.size)}, buffer, place.uncompressed_size))
        return false;
    r = make_reader({buffer, static_cast<size_t>(place.uncompressed_size)});
    return true;
}

// The .debug_sup of a supplementary file: version 5, the flag 1, an empty
// file name, then the checksum that the files using it record.
bool supplement_checksum_is(const Candidate& c, const uint8_t* id, size_t n)
{
    uint8_t buffer[kMaxLinkSize];
    ByteReader r;
    if (!read_link(c, c.info.debug[kSupSection], buffer, r))
        return false;
    const uint16_t version = read_u16(r);
    const uint8_t is_supplementary = read_u8(r);
    read_cstr(r);
    const uint64_t size = read_uleb(r);
    return !r.error && version == 5 && is_supplementary == 1 && n > 0 && size == n && remaining(r) >= n &&
           std::memcmp(r.data + r.pos, id, n) == 0;
}

// A link's file name is taken only when it could not climb out of the
// places it is joined to, or stop early at a control byte.
bool plain_name(std::string_view name, bool allow_directories)
{
    if (name.empty())
        return false;
    for (const char ch : name)
        if (static_cast<unsigned char>(ch) < 0x20 || (platform::is_path_separator(ch) && !allow_directories))
            return false;
    return true;
}

// The file .gnu_debuglink names, with the CRC it records: in the image's
// directory, in its .debug/ subdirectory, under each dir.
bool find_by_debuglink(const Candidate& image, const DebugDirs& dirs, Candidate& out)
{
    uint8_t buffer[kMaxLinkSize];
    ByteReader r;
    if (!read_link(image, image.info.debuglink, buffer, r))
        return false;
    const std::string_view name = read_cstr(r);
    seek(r, (r.pos + 3) & ~uint64_t{3});
    const uint32_t crc = read_u32(r);
    // A debug link is a plain file name. The image's directory is that of
    // an absolute path, never the working directory.
    const std::string_view dir = directory_of(image.path.view());
    if (r.error || !plain_name(name, false) || !platform::is_absolute_path(dir))
        return false;
    // One path at a time: a report may be written with little stack left.
    for (int i = 0; i < 2 + dirs.count; ++i) {
        Path place;
        if (i == 0)
            place.add(dir).add(name);
        else if (i == 1)
            place.add(dir).add(".debug/").add(name);
        else
            place.add(dirs.dir[i - 2].view()).add(dir).add(name);
        if (place.view() == image.path.view() || !open_candidate(place, out))
            continue;
        uint32_t actual = 0;
        if (file_crc32(out.fd, out.size, actual) && actual == crc && has_required_sections(out.info))
            return true;
        drop(out);
    }
    return false;
}

// Loads every section of `c` that is present into `f`, inflating the
// compressed ones. `budget` is what the sections may take in all.
bool load_sections(const Candidate& c, LoadedFile& f, uint64_t& budget)
{
    for (int i = 0; i < kDebugSectionCount; ++i) {
        const SectionPlace& place = c.info.debug[i];
        if (!place.present)
            continue; // absent: empty
        const bool compressed = place.compression != Compression::none;
        const uint64_t size = compressed ? place.uncompressed_size : place.size;
        if (size > kMaxSectionSize || size > budget ||
            (compressed && size > max_decompressed_size(place.compression, place.size)) ||
            !allocate_bytes(f.section[i], size))
            return false;
        budget -= size;
        if (!compressed) {
            if (!read_exact(c.fd, place.offset, f.section[i].data, size))
                return false;
            continue;
        }
        OwnedBytes stored;
        const bool ok = allocate_bytes(stored, place.size) && read_exact(c.fd, place.offset, stored.data, place.size) &&
                        decompress(place.compression, span_of(stored), f.section[i].data, size);
        free_bytes(stored);
        if (!ok)
            return false;
    }
    return true;
}

void set_views(const LoadedFile& f, DwarfSections& s)
{
    s.line = span_of(f.section[kLineSection]);
    s.info = span_of(f.section[kInfoSection]);
    s.abbrev = span_of(f.section[kAbbrevSection]);
    s.aranges = span_of(f.section[kArangesSection]);
    s.str = span_of(f.section[kStrSection]);
    s.line_str = span_of(f.section[kLineStrSection]);
    s.str_offsets = span_of(f.section[kStrOffsetsSection]);
    s.addr = span_of(f.section[kAddrSection]);
    s.rnglists = span_of(f.section[kRnglistsSection]);
    s.ranges = span_of(f.section[kRangesSection]);
    s.sup = nullptr;
}

// The multifile a debug file names: its file name and build id (or, for
// .debug_sup, its checksum).
struct AltLink {
    bool present = false;
    bool valid = false;
    Identity identity = Identity::multifile;
    Path name;
    uint8_t id[kMaxBuildIdSize];
    size_t id_size = 0;
};

void set_alt_id(AltLink& link, ByteReader& r, uint64_t n)
{
    if (n == 0 || n > kMaxBuildIdSize || n > remaining(r))
        return;
    for (uint64_t i = 0; i < n; ++i)
        link.id[i] = read_u8(r);
    link.id_size = n;
    link.valid = !r.error && link.name.ok;
}

// .gnu_debugaltlink: a file name, then the build id. DWARF 5 .debug_sup of
// a file that is not itself supplementary: version 5, the flag, the file
// name, then a checksum, which dwz makes the file's build id.
AltLink read_alt_link(const Candidate& c, const LoadedFile& f)
{
    AltLink link;
    uint8_t buffer[kMaxLinkSize];
    ByteReader r;
    if (c.info.debugaltlink.present) {
        link.present = true;
        if (!read_link(c, c.info.debugaltlink, buffer, r))
            return link;
        const std::string_view name = read_cstr(r);
        link.name.add(name);
        if (!r.error && plain_name(name, true))
            set_alt_id(link, r, remaining(r));
        return link;
    }
    const OwnedBytes& sup = f.section[kSupSection];
    if (sup.data == nullptr)
        return link;
    r = make_reader(span_of(sup));
    const uint16_t version = read_u16(r);
    const uint8_t is_supplementary = read_u8(r);
    if (is_supplementary != 0 && !r.error)
        return link; // the multifile itself
    link.present = true;
    link.identity = Identity::supplement;
    const std::string_view name = read_cstr(r);
    link.name.add(name);
    const uint64_t checksum_size = read_uleb(r);
    if (version == 5 && !r.error && plain_name(name, true))
        set_alt_id(link, r, checksum_size);
    return link;
}

// The multifile: under its recorded name (relative to the debug file's
// directory when not absolute), by its build id, and under its name moved
// from /usr/lib/debug to each dir (a package's tree unpacked elsewhere).
bool find_multifile(const AltLink& link, std::string_view debug_path, const DebugDirs& dirs, Candidate& out)
{
    const std::string_view name = link.name.view();
    const bool under_standard = name.starts_with(kStandardDebugDir) && name.size() > kStandardDebugDir.size() &&
                                name[kStandardDebugDir.size()] == '/';
    for (int i = -1; i < dirs.count; ++i) {
        Path place;
        if (i < 0 && platform::is_absolute_path(name)) {
            place.add(name);
        } else if (i < 0) {
            const std::string_view dir = directory_of(debug_path);
            if (!platform::is_absolute_path(dir))
                continue;
            place.add(dir).add(name);
        } else if (under_standard && dirs.dir[i].view() != kStandardDebugDir) {
            place.add(dirs.dir[i].view())
                .add({name.data() + kStandardDebugDir.size(), name.size() - kStandardDebugDir.size()});
        } else {
            continue;
        }
        if (!open_candidate(place, out))
            continue;
        if (is_identified(out, link.identity, link.id, link.id_size))
            return true;
        drop(out);
    }
    return find_by_build_id(dirs, link.id, link.id_size, link.identity, out);
}

void add_dir(DebugDirs& dirs, std::string_view dir)
{
    while (dir.size() > 1 && platform::is_path_separator(dir.back()))
        dir.remove_suffix(1);
    if (!platform::is_absolute_path(dir) || dir.size() > kShortStringCapacity || dirs.count == DebugDirs::kMax)
        return;
    for (int i = 0; i < dirs.count; ++i)
        if (dirs.dir[i].view() == dir)
            return;
    assign(dirs.dir[dirs.count++], dir);
}

} // namespace

bool allocate_bytes(OwnedBytes& b, uint64_t size)
{
    free_bytes(b);
    // One byte at least, so that an empty section is a block too.
    void* p = size < SIZE_MAX ? std::malloc(static_cast<size_t>(size == 0 ? 1 : size)) : nullptr;
    if (p == nullptr)
        return false;
    b.data = static_cast<uint8_t*>(p);
    b.size = size;
    return true;
}

void free_bytes(OwnedBytes& b)
{
    std::free(b.data);
    b = OwnedBytes{};
}

uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint64_t n)
{
    const auto& t = kCrcTable.entry;
    crc = ~crc;
    for (; n >= 8; n -= 8, data += 8) {
        const uint32_t lo =
            crc ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][data[4]] ^
              t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; n > 0; --n, ++data)
        crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void default_debug_dirs(std::string_view image_path, DebugDirs& out)
{
    out.count = 0;
    // <P>/<bindir>/program gives <P>/lib/debug.
    const std::string_view bindir = LINEINFO_INSTALL_BINDIR;
    std::string_view dir = directory_of(image_path);
    if (!dir.empty())
        dir.remove_suffix(1);
    if (!bindir.empty() && bindir[0] != '/' && dir.size() > bindir.size() && dir.ends_with(bindir) &&
        platform::is_path_separator(dir[dir.size() - bindir.size() - 1])) {
        Path p;
        p.add({dir.data(), dir.size() - bindir.size()}).add("lib/debug");
        if (p.ok)
            add_dir(out, p.view());
    }
    Path prefix;
    prefix.add(LINEINFO_INSTALL_PREFIX).add("/lib/debug");
    if (prefix.ok)
        add_dir(out, prefix.view());
    add_dir(out, kStandardDebugDir);
}

bool open_debug_file(const char* path, const DebugDirs& dirs, bool separate, DebugFile& file)
{
    close_debug_file(file);
    Candidate image;
    Path image_path;
    image_path.add(path);
    if (!open_candidate(image_path, image))
        return false;
    Candidate found;
    const Candidate* used = &image;
    if (!has_required_sections(image.info)) {
        const bool have = separate && (find_by_build_id(dirs, image.info.build_id, image.info.build_id_size,
                                                        Identity::debug_file, found) ||
                                       find_by_debuglink(image, dirs, found));
        if (!have) {
            drop(image);
            return false;
        }
        drop(image);
        used = &found;
    }
    uint64_t budget = kMaxLoadedSize;
    file.main.fd = used->fd;
    bool ok = load_sections(*used, file.main, budget);
    const AltLink link = ok ? read_alt_link(*used, file.main) : AltLink{};
    if (ok && link.present) {
        Candidate multifile;
        ok = link.valid && find_multifile(link, used->path.view(), dirs, multifile);
        if (ok) {
            file.sup.fd = multifile.fd;
            ok = load_sections(multifile, file.sup, budget);
        }
    }
    if (ok) {
        file.tables = create_routine_tables();
        ok = file.tables != nullptr;
    }
    if (!ok) {
        close_debug_file(file);
        return false;
    }
    set_views(file.main, file.sections);
    if (file.sup.fd >= 0) {
        set_views(file.sup, file.sup_sections);
        file.sections.sup = &file.sup_sections;
    }
    return true;
}

void close_debug_file(DebugFile& file)
{
    free_loaded(file.main);
    free_loaded(file.sup);
    destroy_routine_tables(file.tables);
    file.tables = nullptr;
    file.sections = DwarfSections{};
    file.sup_sections = DwarfSections{};
}

} // namespace rtl
