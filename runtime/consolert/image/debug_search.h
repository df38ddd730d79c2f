// Finding the files of an image's debug information: the image itself, the
// separate debug file its build id or its .gnu_debuglink names, and the
// multifile a debug file names. The cheap checks come first: a candidate is
// looked at (a regular file, its size) before it is opened, and its header,
// its sections and its build id are read before it is checksummed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include <consolert/base/shortstring.h>
#include <consolert/image/container.h>

namespace rtl {

// The directories under which debug files are looked for (by build id, and
// by debug link under <dir>/<image's directory>/), absolute, without a
// trailing '/', most specific first.
struct DebugDirs {
    static constexpr int kMax = 4;
    ShortString dir[kMax];
    int count = 0;
};

// The directories the programs use for the image at `image_path`:
// - <P>/lib/debug when the image lies in <P>/<bindir> (a program installed
//   under the prefix P, wherever the tree was put: an unpacked package too);
// - <install prefix>/lib/debug, when the prefix is not /usr;
// - /usr/lib/debug.
void default_debug_dirs(std::string_view image_path, DebugDirs& out);

// The largest file taken as a debug file or a multifile: the debug file of
// a program like these holds well under a megabyte, that of a large program
// a few tens.
inline constexpr uint64_t kMaxDebugFileSize = uint64_t{64} << 20;

// The largest image file read for the debug sections it holds itself: its
// sections are read by parts (and each held to the limits on a section and
// on the reader's memory), and it is never checksummed, so that its size
// bounds nothing a report does.
inline constexpr uint64_t kMaxImageFileSize = uint64_t{1} << 30;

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

// An open candidate file with its section table.
struct Candidate {
    int64_t fd = -1;
    uint64_t size = 0;
    ContainerInfo info;
    Path path;
};

// Opens `path` when it is a regular file of at most `max_size` bytes (both
// found before it is opened) with a section table this reader knows.
bool open_candidate(const Path& path, Candidate& c, uint64_t max_size = kMaxDebugFileSize);
void drop(Candidate& c);

bool has_required_sections(const ContainerInfo& info);

// The separate debug file of `image` (the program's executable): by its
// build id under each dir, then by its debug link beside it, in its .debug/
// subdirectory and under each dir.
bool find_separate_debug_file(const Candidate& image, const DebugDirs& dirs, Candidate& out);

// How a file is known to be the one a link names.
enum class Identity : uint8_t {
    debug_file, // a debug file: its build id, and the sections the lookup needs
    multifile,  // a GNU multifile (.gnu_debugaltlink): its build id
    supplement, // a DWARF 5 supplementary file: the checksum of its own .debug_sup
};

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

// The link of debug file `c`, from its .gnu_debugaltlink or from its
// .debug_sup, whose bytes (loaded) are `sup`.
AltLink read_alt_link(const Candidate& c, ByteSpan sup);

// The multifile: under its recorded name (relative to the debug file's
// directory when not absolute), under its name moved from /usr/lib/debug to
// each dir (a package's tree unpacked elsewhere), and by its build id.
bool find_multifile(const AltLink& link, std::string_view debug_path, const DebugDirs& dirs, Candidate& out);

} // namespace rtl
