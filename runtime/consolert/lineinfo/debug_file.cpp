// Loading the debug file of an image: its sections read into memory,
// inflated when compressed, within limits on memory and on work.
//
// Every file is opened through platform::open_file, which turns away
// anything but a regular file without waiting on it (a FIFO, a device, a
// directory), after platform::regular_file has found it one without opening
// it. Each file's size is checked before a byte of it is read, and every
// section's size before it is allocated: a report stays bounded in time and
// memory whatever the file system holds.
#include <consolert/lineinfo/debug_file.h>

#include <cstring>

#include <consolert/image/decompress.h>
#include <consolert/platform/platform.h>
#include <consolert/reader/reader_memory.h>
#include <consolert/reader/work_budget.h>

namespace rtl {

namespace {

// One section in memory is at most 32 MiB; all of them, with every table
// the reader keeps, are held to the reader's one memory limit
// (reader_memory.h).
inline constexpr uint64_t kMaxSectionSize = uint64_t{32} << 20;

ByteSpan span_of(const OwnedBytes& b) { return {b.data, static_cast<size_t>(b.size)}; }

void free_loaded(LoadedFile& f)
{
    platform::close_file(f.fd);
    f.fd = -1;
    for (OwnedBytes& b : f.section)
        free_bytes(b);
    for (SectionParts& p : f.parts) {
        reader_free(p.read);
        p = SectionParts{};
    }
}

// The section read by parts in place of `Part`, or -1.
int part_of(int section)
{
    switch (section) {
    case kLineSection: return static_cast<int>(Part::line);
    case kInfoSection: return static_cast<int>(Part::info);
    case kStrSection: return static_cast<int>(Part::str);
    case kRnglistsSection: return static_cast<int>(Part::rnglists);
    case kRangesSection: return static_cast<int>(Part::ranges);
    default: return -1;
    }
}

enum class Loaded : uint8_t { yes, left_out, failed };

// Loads section `place` into `out`, or, with `parts` and stored plain, makes
// its block to be read by parts. A required section the limits refuse fails
// the file; another is left out. Inflating is charged to the work budget at
// the inflated size (decompress.cpp).
Loaded load_section(const Candidate& c, const SectionPlace& place, bool required, OwnedBytes& out, SectionParts* parts)
{
    const bool compressed = place.compression != Compression::none;
    const uint64_t size = compressed ? place.uncompressed_size : place.size;
    // A size the stored bytes cannot give is a lie: the section is damaged.
    if (compressed && size > max_decompressed_size(place.compression, place.size))
        return Loaded::failed;
    const Loaded refused = required ? Loaded::failed : Loaded::left_out;
    // The stored bytes of a compressed section are held while it is
    // inflated, beside the inflated ones.
    const uint64_t held = compressed ? saturated_sum(size, place.size) : size;
    if (size > kMaxSectionSize || !reader_memory::affordable(held))
        return refused;
    if (!compressed) {
        if (!allocate_bytes(out, size))
            return Loaded::failed;
        if (parts == nullptr)
            return read_exact(c.fd, place.offset, out.data, size) ? Loaded::yes : Loaded::failed;
        // Read by parts: its block stays unread (and, from the allocator's
        // fresh pages, out of the process's memory) until the lookups touch
        // its parts.
        const uint64_t granules = (size + kPartGranule - 1) / kPartGranule;
        parts->read = static_cast<uint8_t*>(reader_calloc((granules + 7) / 8, 1));
        if (parts->read == nullptr)
            return Loaded::failed;
        parts->lazy = true;
        parts->fd = c.fd;
        parts->file_offset = place.offset;
        parts->data = out.data;
        parts->size = size;
        return Loaded::yes;
    }
    OwnedBytes stored;
    Loaded loaded = Loaded::failed;
    if (allocate_bytes(stored, place.size) && read_exact(c.fd, place.offset, stored.data, place.size) &&
        allocate_bytes(out, size) && decompress(place.compression, span_of(stored), out.data, size))
        loaded = Loaded::yes;
    free_bytes(stored);
    if (loaded != Loaded::yes)
        free_bytes(out);
    return loaded;
}

// Whether the file is given up when the limits refuse section `i`. The
// file must hold .debug_aranges, but it is only an index: without it every
// unit is searched, so one too large to load is left out and the lines
// still name what the other sections hold.
bool needed_in_memory(int i) { return i < kRequiredSections && i != kArangesSection; }

// Loads every section of `c` that is present into `f`, the required ones
// first; with `by_parts`, those of Part to be read by parts.
bool load_sections(const Candidate& c, LoadedFile& f, bool by_parts)
{
    for (int i = 0; i < kDebugSectionCount; ++i) {
        const SectionPlace& place = c.info.debug[i];
        if (!place.present)
            continue; // absent: empty
        const bool large = place.compression == Compression::none && place.size >= min_parted_section_size;
        const int part = by_parts && large ? part_of(i) : -1;
        const Loaded loaded =
            load_section(c, place, needed_in_memory(i), f.section[i], part >= 0 ? &f.parts[part] : nullptr);
        if (loaded == Loaded::failed)
            return false;
    }
    return true;
}

uint64_t loaded_bytes(const LoadedFile& f)
{
    uint64_t bytes = 0;
    for (const OwnedBytes& b : f.section)
        bytes += b.size;
    return bytes;
}

void set_views(LoadedFile& f, DwarfSections& s)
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
    s.parts = f.parts;
}

bool find_and_load(const char* path, const DebugDirs& dirs, bool separate, DebugFile& file, const uint8_t* running_id,
                   size_t running_id_size, const char* image_file)
{
    Candidate image;
    Path image_path;
    image_path.add(image_file != nullptr ? image_file : path);
    if (!open_candidate(image_path, image, kMaxImageFileSize))
        return false;
    image.path = Path{};
    image.path.add(path);
    const ByteSpan identity = image_identity(image.info);
    if (running_id_size != 0 &&
        (identity.size() != running_id_size || std::memcmp(identity.data(), running_id, running_id_size) != 0)) {
        drop(image);
        return false;
    }
    Candidate found;
    const Candidate* used = &image;
    // A separate debug file is checksummed: the image's own size limit is
    // not its.
    if (!has_required_sections(image.info) && image.size > kMaxDebugFileSize) {
        drop(image);
        return false;
    }
    if (!has_required_sections(image.info)) {
        const bool have = separate && find_separate_debug_file(image, dirs, found);
        if (!have) {
            drop(image);
            return false;
        }
        drop(image);
        used = &found;
    }
    file.main.fd = used->fd;
    bool ok = load_sections(*used, file.main, true);
    const AltLink link = ok ? read_alt_link(*used, span_of(file.main.section[kSupSection])) : AltLink{};
    if (ok && link.present) {
        Candidate multifile;
        ok = link.valid && find_multifile(link, used->path.view(), dirs, multifile);
        if (ok) {
            file.sup.fd = multifile.fd;
            ok = load_sections(multifile, file.sup, false);
        }
    }
    if (ok) {
        file.tables = create_routine_tables();
        ok = file.tables != nullptr;
    }
    if (!ok)
        return false;
    set_views(file.main, file.sections);
    if (file.sup.fd >= 0) {
        set_views(file.sup, file.sup_sections);
        file.sections.sup = &file.sup_sections;
    }
    return true;
}

} // namespace

bool allocate_bytes(OwnedBytes& b, uint64_t size)
{
    free_bytes(b);
    // One byte at least, so that an empty section is a block too.
    void* p = reader_alloc(size);
    if (p == nullptr)
        return false;
    b.data = static_cast<uint8_t*>(p);
    b.size = size;
    return true;
}

void free_bytes(OwnedBytes& b)
{
    reader_free(b.data);
    b = OwnedBytes{};
}

bool open_debug_file(const char* path, const DebugDirs& dirs, bool separate, DebugFile& file, const uint8_t* running_id,
                     size_t running_id_size, const char* image_file)
{
    close_debug_file(file);
    bool ok = false;
    {
        // The search and the loading run under the search's allowance.
        const SearchWorkScope search;
        ok = find_and_load(path, dirs, separate, file, running_id, running_id_size, image_file);
    }
    if (!ok) {
        close_debug_file(file);
        return false;
    }
    grant_work_for_file(loaded_bytes(file.main) + loaded_bytes(file.sup));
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
