// The line-information reader on arbitrary input, in two modes chosen by
// the first byte (its lowest bit).
//
// Sections (0): the DWARF lookup on debug sections given directly. Then the
// address to look up (8 bytes, little-endian), then .debug_line,
// .debug_info, .debug_abbrev, .debug_aranges, .debug_str, .debug_line_str,
// .debug_str_offsets, .debug_addr, .debug_rnglists, .debug_ranges, and the
// supplementary file's .debug_info, .debug_abbrev, .debug_str and
// .debug_line_str, each as a 4-byte length and that many bytes (a section
// cut short by the end of the input is what remains of it). The
// supplementary sections are used when any is not empty.
//
// Files (1): the search for the debug file, the ELF container, compressed
// sections and the multifile. The first byte's bit 1 asks for the debug
// link's CRC to be made right. Then the address (8 bytes), then files, each
// a place byte, a kind byte, a 4-byte length and that many bytes. The first
// file is the image; the others are put where the search looks, their
// names taken from the image and the debug file as the reader finds them:
//   place 0  <dbg>/.build-id/xx/yyyy.debug, by the image's build id
//         1  beside the image, under its debug link's name
//         2  the image's .debug/ subdirectory, same name
//         3  <dbg>/<image's directory>/, same name
//         4  the multifile, under the name the debug file records (beside
//            it, or under <dbg> for a name under /usr/lib/debug)
//         5  <dbg>/.build-id/xx/yyyy.debug, by the multifile's build id
// and of a kind: 0 a regular file, 1 a FIFO, 2 a directory, 3 the bytes in
// a sparse file of 2 GiB, 4 a link to /dev/zero. Seeds made from a real
// program by fuzz/make_lineinfo_seeds.py.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <consolert/dwarf/dwarf_lookup.h>
#include <consolert/dwarf/dwarf_ranges.h>
#include <consolert/image/container.h>
#include <consolert/lineinfo/debug_file.h>
#include <consolert/lineinfo/lineinfo_detail.h>
#include <consolert/platform/platform.h>
#include <consolert/reader/work_budget.h>

namespace {

// The work the two lookups here may take for each byte of their input, and
// a floor: an input that takes more holds a shape whose work grows faster
// than its bytes, which the budget would cut short in a report (its lines
// address-only) and which the fuzzer is to find, whatever its time. (A
// report's 17 lookups have kWorkPerByte for each byte.) The floor holds the
// one bound that is set per lookup rather than per byte: the range-list
// entries a lookup may test, each at the most the reader charges one (many
// routines may name one list, so its entries are tested again for each).
constexpr uint64_t kUnitsPerInputByte = 8;
constexpr uint64_t kUnitsFloor = (uint64_t{1} << 16) + 2 * rtl::kRangeEntriesPerLookup * rtl::kMaxWorkPerRangeEntry;

// Each part gets a buffer of its own, so that a read past its end is a read
// past a heap block, which the address sanitizer sees.
std::vector<uint8_t> take_part(rtl::ByteReader& r)
{
    const uint64_t length = rtl::read_u32(r);
    const uint64_t take = length < rtl::remaining(r) ? length : rtl::remaining(r);
    std::vector<uint8_t> part(r.data + r.pos, r.data + r.pos + take);
    rtl::skip(r, take);
    return part;
}

void fuzz_sections(rtl::ByteReader& r)
{
    const uint64_t addr = rtl::read_u64(r);
    std::vector<uint8_t> parts[14];
    for (auto& part : parts)
        part = take_part(r);
    rtl::DwarfSections s;
    rtl::DwarfSections sup;
    rtl::ByteSpan* targets[14] = {&s.line, &s.info,     &s.abbrev, &s.aranges, &s.str,      &s.line_str, &s.str_offsets,
                                  &s.addr, &s.rnglists, &s.ranges, &sup.info,  &sup.abbrev, &sup.str,    &sup.line_str};
    bool have_sup = false;
    for (int i = 0; i < 14; ++i) {
        *targets[i] = parts[i];
        have_sup = have_sup || (i >= 10 && !parts[i].empty());
    }
    if (have_sup)
        s.sup = &sup;
    // A budget that does not stop the lookups: their work is held to the
    // input's size below instead.
    uint64_t bytes = 0;
    for (const auto& part : parts)
        bytes += part.size();
    rtl::begin_work_budget();
    rtl::grant_work(uint64_t{1} << 40);
    rtl::RoutineTables* tables = rtl::create_routine_tables();
    if (tables == nullptr)
        return;
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    rtl::InlineCallers callers;
    rtl::dwarf_lookup(s, *tables, addr, func, source, line, &callers);
    // Near addresses too: they take other paths through the same tables.
    rtl::dwarf_lookup(s, *tables, addr + 1, func, source, line, &callers);
    rtl::destroy_routine_tables(tables);
    if (rtl::work_budget.spent() > kUnitsFloor + kUnitsPerInputByte * bytes) {
        std::fprintf(stderr, "%llu work units for %llu bytes\n",
                     static_cast<unsigned long long>(rtl::work_budget.spent()), static_cast<unsigned long long>(bytes));
        std::abort();
    }
}

// The directory the files of one input are put in, emptied for each input
// and removed at exit.
char root_dir[64];

std::string root()
{
    if (root_dir[0] == '\0') {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::snprintf(root_dir, sizeof root_dir, "%s/fuzz_lineinfo_%d", base, static_cast<int>(getpid()));
        mkdir(root_dir, 0700);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root_dir, ignored);
        });
    }
    return root_dir;
}

void make_parents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

// Puts `bytes` at `path` as a file of `kind`.
void place_file(const std::string& path, uint8_t kind, const std::vector<uint8_t>& bytes)
{
    make_parents(path);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored); // a file placed twice: the last wins
    switch (kind % 5) {
    case 1: mkfifo(path.c_str(), 0600); return;
    case 2: mkdir(path.c_str(), 0700); return;
    case 4: symlink("/dev/zero", path.c_str()); return;
    default: break;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) < 0) {
    }
    if (kind % 5 == 3 && ftruncate(fd, off_t{2} << 30) != 0) {
    }
    close(fd);
}

// The container of the file at `path`, as the reader sees it.
bool container_of(const std::string& path, rtl::ContainerInfo& info)
{
    uint64_t size = 0;
    const int64_t fd = rtl::platform::open_file(path.c_str(), size);
    if (fd < 0)
        return false;
    const rtl::SearchWorkScope search; // as the search for a debug file reads it
    const bool ok = size <= rtl::kMaxDebugFileSize && rtl::read_container(fd, size, info);
    rtl::platform::close_file(fd);
    return ok;
}

// The leading zero-terminated name of a link section of `bytes`, kept to
// plain characters so that it names a place inside the root.
std::string link_name(const std::vector<uint8_t>& bytes, const rtl::SectionPlace& place, bool allow_dirs)
{
    std::string name;
    for (uint64_t i = place.offset; i < bytes.size() && i < place.offset + place.size && bytes[i] != 0; ++i)
        name += static_cast<char>(bytes[i]);
    if (name.empty() || name.size() > 200 || name.find("..") != std::string::npos ||
        (!allow_dirs && name.find('/') != std::string::npos))
        return {};
    return name;
}

std::string build_id_path(const std::string& dbg, const uint8_t* id, size_t n)
{
    if (n < 2)
        return {};
    std::string p = dbg + "/.build-id/";
    char hex[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", id[i]);
        p += hex;
        if (i == 0)
            p += "/";
    }
    return p + ".debug";
}

// The multifile's name and id a debug file records: .gnu_debugaltlink (a
// name, then the build id) or DWARF 5 .debug_sup (version, flag, name, then
// a checksum), when stored uncompressed.
bool alt_link(const std::vector<uint8_t>& bytes, const rtl::ContainerInfo& info, std::string& name,
              std::vector<uint8_t>& id)
{
    const bool gnu = info.debugaltlink.present;
    const rtl::SectionPlace& place = gnu ? info.debugaltlink : info.debug[rtl::kSupSection];
    if (!place.present || place.compression != rtl::Compression::none || place.offset + place.size > bytes.size())
        return false;
    rtl::ByteReader r = rtl::make_reader({bytes.data() + place.offset, static_cast<size_t>(place.size)});
    if (!gnu)
        rtl::skip(r, 3);
    const std::string_view text = rtl::read_cstr(r);
    const uint64_t n = gnu ? rtl::remaining(r) : rtl::read_uleb(r);
    if (r.error || text.empty() || text.size() > 200 || text.find("..") != std::string_view::npos ||
        n > rtl::remaining(r))
        return false;
    name = std::string(text);
    id.assign(r.data + r.pos, r.data + r.pos + n);
    return true;
}

void fuzz_files(rtl::ByteReader& r, bool fix_crc)
{
    const uint64_t addr = rtl::read_u64(r);
    const std::string dir = root();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    const std::string bin = dir + "/bin";
    const std::string dbg = dir + "/dbg";
    const std::string image = bin + "/prog";

    struct File {
        uint8_t place, kind;
        std::vector<uint8_t> bytes;
    };
    std::vector<File> files;
    while (!rtl::at_end(r) && files.size() < 8) {
        File f;
        f.place = rtl::read_u8(r);
        f.kind = rtl::read_u8(r);
        f.bytes = take_part(r);
        files.push_back(std::move(f));
    }
    if (files.empty())
        return;
    std::vector<uint8_t> image_bytes = files[0].bytes;
    place_file(image, files[0].kind, image_bytes);
    rtl::ContainerInfo image_info;
    const bool image_ok = container_of(image, image_info);
    const std::string link = image_ok ? link_name(image_bytes, image_info.debuglink, false) : std::string{};

    // The debug file candidates first; the first regular one names the
    // places of the multifile (the image, when there is none).
    std::string debug_path = image;
    const std::vector<uint8_t>* debug_bytes = &image_bytes;
    for (size_t i = 1; i < files.size(); ++i) {
        const File& f = files[i];
        std::string path;
        switch (f.place % 6) {
        case 0:
            if (image_ok)
                path = build_id_path(dbg, image_info.build_id, image_info.build_id_size);
            break;
        case 1: path = link.empty() ? "" : bin + "/" + link; break;
        case 2: path = link.empty() ? "" : bin + "/.debug/" + link; break;
        case 3: path = link.empty() ? "" : dbg + bin + "/" + link; break;
        default: continue;
        }
        if (path.empty())
            continue;
        place_file(path, f.kind, f.bytes);
        if (f.kind % 5 != 0)
            continue;
        if (debug_bytes == &image_bytes) {
            debug_path = path;
            debug_bytes = &f.bytes;
        }
        if (fix_crc && f.place % 6 != 0 && image_info.debuglink.present &&
            image_info.debuglink.compression == rtl::Compression::none) {
            // The CRC lies at the next multiple of 4 after the name.
            const uint64_t at = (image_info.debuglink.offset + link.size() + 1 + 3) & ~uint64_t{3};
            const uint32_t crc = rtl::crc32_update(0, f.bytes.data(), f.bytes.size());
            if (at + 4 <= image_info.debuglink.offset + image_info.debuglink.size && at + 4 <= image_bytes.size()) {
                std::memcpy(image_bytes.data() + at, &crc, 4);
                place_file(image, files[0].kind, image_bytes);
            }
        }
    }
    rtl::ContainerInfo debug_info;
    std::string alt;
    std::vector<uint8_t> alt_id;
    if (container_of(debug_path, debug_info) && alt_link(*debug_bytes, debug_info, alt, alt_id)) {
        const std::string standard = "/usr/lib/debug/";
        for (const File& f : files) {
            std::string path;
            if (f.place % 6 == 4) {
                if (alt[0] != '/')
                    path = debug_path.substr(0, debug_path.rfind('/') + 1) + alt;
                else if (alt.compare(0, standard.size(), standard) == 0)
                    path = dbg + alt.substr(standard.size() - 1);
            } else if (f.place % 6 == 5) {
                path = build_id_path(dbg, alt_id.data(), alt_id.size());
            }
            if (!path.empty())
                place_file(path, f.kind, f.bytes);
        }
    }

    rtl::DebugDirs dirs;
    dirs.count = 1;
    rtl::assign(dirs.dir[0], dbg);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    rtl::lookup_in_file(image.c_str(), addr, func, source, line, &dirs);
    rtl::lookup_in_file(image.c_str(), addr + 1, func, source, line, &dirs);
    // Whatever the files, a lookup's work stays within what it was granted.
    if (rtl::work_budget.spent() > rtl::work_budget.granted || rtl::work_budget.granted > rtl::kMaxReportWork)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input's own framing is read with the reader too, outside any
    // report: a budget it cannot spend. Each lookup then begins its own.
    rtl::begin_work_budget();
    rtl::grant_work(uint64_t{1} << 40);
    rtl::ByteReader r = rtl::make_reader({data, size});
    const uint8_t mode = rtl::read_u8(r);
    if ((mode & 1) == 0)
        fuzz_sections(r);
    else
        fuzz_files(r, (mode & 2) != 0);
    return 0;
}
