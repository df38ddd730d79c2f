// The search for the debug file of an image and for its multifile.
#include <consolert/image/affix.h>
#include <consolert/image/debug_search.h>

#include <consolert/image/crc32.h>
#include <consolert/image/decompress.h>
#include <consolert/platform/platform.h>

#ifndef LINEINFO_INSTALL_PREFIX
#define LINEINFO_INSTALL_PREFIX "/usr"
#endif
#ifndef LINEINFO_INSTALL_BINDIR
#define LINEINFO_INSTALL_BINDIR "bin"
#endif

namespace rtl {

namespace {

// A link section holds a file name (at most a path's 255 bytes) and a CRC
// or a build id: anything larger is not one.
inline constexpr uint64_t kMaxLinkSize = 512;

inline constexpr std::string_view kStandardDebugDir = "/usr/lib/debug";

// The directory part of `path`, with its final separator; empty for a name
// without one.
std::string_view directory_of(std::string_view path)
{
    size_t slash = path.size();
    while (slash > 0 && !platform::is_path_separator(path[slash - 1]))
        --slash;
    return {path.data(), slash};
}

bool same_id(const ContainerInfo& info, const uint8_t* id, size_t n)
{
    return n > 0 && info.build_id_size == n && std::memcmp(info.build_id, id, n) == 0;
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
        // A file with a build id other than the image's is another
        // program's: it is not checksummed.
        const bool other_program = image.info.build_id_size != 0 && out.info.build_id_size != 0 &&
                                   !same_id(out.info, image.info.build_id, image.info.build_id_size);
        // A checksum reads the whole file: it is charged as a scan of it.
        uint32_t actual = 0;
        if (has_required_sections(out.info) && !other_program && charge_work(scan_units(out.size)) &&
            file_crc32(out.fd, out.size, actual) && actual == crc)
            return true;
        drop(out);
    }
    return false;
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

void set_alt_id(AltLink& link, ByteReader& r, uint64_t n)
{
    if (n == 0 || n > kMaxBuildIdSize || n > remaining(r))
        return;
    for (uint64_t i = 0; i < n; ++i)
        link.id[i] = read_u8(r);
    link.id_size = n;
    link.valid = !r.error && link.name.ok;
}

} // namespace

void drop(Candidate& c)
{
    platform::close_file(c.fd);
    c.fd = -1;
}

bool open_candidate(const Path& path, Candidate& c, uint64_t max_size)
{
    c.fd = -1;
    uint64_t size = 0;
    // Each place looked at is a step of the search, found there or not.
    if (!path.ok || path.length == 0 || !charge_work(1) || !platform::regular_file(path.text, size) || size > max_size)
        return false;
    c.path = path;
    c.fd = platform::open_file(path.text, c.size);
    if (c.fd < 0)
        return false;
    if (c.size <= max_size && read_container(c.fd, c.size, c.info))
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

bool find_separate_debug_file(const Candidate& image, const DebugDirs& dirs, Candidate& out)
{
    return find_by_build_id(dirs, image.info.build_id, image.info.build_id_size, Identity::debug_file, out) ||
           find_by_debuglink(image, dirs, out);
}

// .gnu_debugaltlink: a file name, then the build id. DWARF 5 .debug_sup of
// a file that is not itself supplementary: version 5, the flag, the file
// name, then a checksum, which dwz makes the file's build id.
AltLink read_alt_link(const Candidate& c, ByteSpan sup)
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
    if (sup.data() == nullptr)
        return link;
    r = make_reader(sup);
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

bool find_multifile(const AltLink& link, std::string_view debug_path, const DebugDirs& dirs, Candidate& out)
{
    const std::string_view name = link.name.view();
    const bool under_standard = has_prefix(name, kStandardDebugDir) && name.size() > kStandardDebugDir.size() &&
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

void default_debug_dirs(std::string_view image_path, DebugDirs& out)
{
    out.count = 0;
    // <P>/<bindir>/program gives <P>/lib/debug.
    const std::string_view bindir = LINEINFO_INSTALL_BINDIR;
    std::string_view dir = directory_of(image_path);
    if (!dir.empty())
        dir.remove_suffix(1);
    if (!bindir.empty() && bindir[0] != '/' && dir.size() > bindir.size() && has_suffix(dir, bindir) &&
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

} // namespace rtl
