// Finding the debug file of an image: by build id under a debug directory,
// by debug link beside the image, in its .debug/ subdirectory and under a
// debug directory, each with its check (build id, CRC); the multifile of
// dwz by its name, moved from /usr/lib/debug, and by its build id; and the
// layout of a Debian -dbgsym package. The debug directories are given to
// the lookup directly, so that nothing needs to be written under
// /usr/lib/debug. Each found file is checked against addr2line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "crosscheck.h"
#include "elf_fixture.h"
#include <consolert/lineinfo/debug_file.h>

namespace {

namespace fs = std::filesystem;
using lineinfo_test::Bytes;
using lineinfo_test::hex;

uint32_t bytewise_crc32(const std::vector<uint8_t>& data)
{
    uint32_t crc = ~0u;
    for (const uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The eight-bytes-at-a-time checksum against the one-bit-at-a-time
// definition, for every length around the eight-byte steps and for pieces
// continued from one call to the next.
TEST(DebugSearch, Crc32MatchesTheBitwiseDefinition)
{
    const std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(rtl::crc32_update(0, check.data(), check.size()), 0xCBF43926u);
    std::mt19937 rng(7);
    std::vector<uint8_t> data;
    for (size_t n = 0; n < 70; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rtl::crc32_update(0, data.data(), data.size()), bytewise_crc32(data));
        const size_t cut = n / 3;
        EXPECT_EQ(rtl::crc32_update(rtl::crc32_update(0, data.data(), cut), data.data() + cut, n - cut),
                  bytewise_crc32(data));
        data.push_back(static_cast<uint8_t>(rng()));
    }
}

std::vector<std::string> dirs_of(std::string_view image)
{
    rtl::DebugDirs dirs;
    rtl::default_debug_dirs(image, dirs);
    std::vector<std::string> out;
    for (int i = 0; i < dirs.count; ++i)
        out.emplace_back(dirs.dir[i].view());
    return out;
}

// A program in <P>/bin finds the debug files of <P>/lib/debug first, then
// those of the install prefix and of /usr/lib/debug; each directory once.
TEST(DebugSearch, DefaultDirectoriesFollowTheProgramsTree)
{
    const std::vector<std::string> unpacked = dirs_of("/tmp/root/usr/bin/nomalo");
    ASSERT_GE(unpacked.size(), 2u);
    EXPECT_EQ(unpacked.front(), "/tmp/root/usr/lib/debug");
    EXPECT_EQ(unpacked.back(), "/usr/lib/debug");
    const std::vector<std::string> installed = dirs_of("/usr/bin/nomalo");
    EXPECT_EQ(installed.front(), "/usr/lib/debug");
    EXPECT_EQ(installed.size(), unpacked.size() - 1);
    // A library outside a bin directory: the fixed directories only.
    const std::vector<std::string> library = dirs_of("/lib/x86_64-linux-gnu/libc.so.6");
    EXPECT_EQ(library.back(), "/usr/lib/debug");
    EXPECT_EQ(library.size(), installed.size());
}

std::string sample_path(const char* name) { return std::string(LINEINFO_SAMPLE_DIR) + "/" + name; }

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The GNU build id of an ELF file.
Bytes build_id(const std::string& path)
{
    const Bytes elf = lineinfo_test::read_bytes(path);
    lineinfo_test::SectionPlace p;
    if (!lineinfo_test::locate(elf, ".note.gnu.build-id", p) || p.size < 16)
        return {};
    const auto size = lineinfo_test::get<uint32_t>(elf, p.offset + 4);
    return Bytes(elf.begin() + static_cast<long>(p.offset + 16), elf.begin() + static_cast<long>(p.offset + 16 + size));
}

// <dir>/.build-id/xx/yyyy.debug of `id`.
std::string build_id_file(const std::string& dir, const Bytes& id)
{
    const std::string h = hex(id);
    return dir + "/.build-id/" + h.substr(0, 2) + "/" + h.substr(2) + ".debug";
}

void copy_into(const std::string& from, const std::string& to)
{
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

class Search : public testing::Test {
protected:
    void SetUp() override
    {
        root = testing::TempDir() + "lineinfo_search_" + std::to_string(getpid());
        fs::remove_all(root);
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/work");
        image = root + "/bin/prog";
        debug = root + "/prog.debug"; // kept out of every searched place
        const std::string sample = sample_path("sample_gcc_dwarf5");
        run(std::string(OBJCOPY_PATH) + " --only-keep-debug " + sample + " " + debug);
        run("cd " + root + " && " + OBJCOPY_PATH + " --strip-debug --add-gnu-debuglink=prog.debug " + sample + " " +
            image);
        dirs.count = 1;
        rtl::assign(dirs.dir[0], root + "/dbg");
    }
    void TearDown() override { fs::remove_all(root); }

    bool found(const std::string& file) const
    {
        rtl::ShortString func{}, source{};
        int32_t line = 0;
        return rtl::lookup_in_file(file.c_str(), 0x1000, func, source, line, &dirs);
    }
    // The lookup through the debug file found, against addr2line on it.
    void matches_addr2line(const std::string& file, const std::string& reference) const
    {
        for (const char* routine : {"_Z6Saisiei", "main", "_Z10helper_addii"})
            EXPECT_TRUE(lineinfo_test::check_routine(file, reference, reference, routine, &dirs)) << routine;
    }

    std::string root;
    std::string image;
    std::string debug;
    rtl::DebugDirs dirs;
};

TEST_F(Search, StrippedImageAloneHasNoDebugFile) { EXPECT_FALSE(found(image)); }

// Each place the debug file may be in, and the same place with a file that
// fails its check (another build id; a stale CRC).
TEST_F(Search, EachPlaceWithItsCheck)
{
    const Bytes id = build_id(image);
    ASSERT_GE(id.size(), 2u);
    struct Place {
        const char* name;
        std::string path;
    };
    const Place places[] = {
        {"build id", build_id_file(root + "/dbg", id)},
        {"beside the image", root + "/bin/prog.debug"},
        {".debug subdirectory", root + "/bin/.debug/prog.debug"},
        {"debug directory", root + "/dbg" + root + "/bin/prog.debug"},
    };
    // A debug file that is not this image's: another build's.
    const std::string other = root + "/other.debug";
    run(std::string(OBJCOPY_PATH) + " --only-keep-debug " + sample_path("sample_gcc_dwarf4") + " " + other);
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        copy_into(debug, p.path);
        matches_addr2line(image, debug);
        // The same bytes and one more: the CRC no longer matches (a debug
        // link), or the file is another build's (a build id).
        if (p.path.find("/.build-id/") != std::string::npos) {
            copy_into(other, p.path);
        } else {
            Bytes stale = lineinfo_test::read_bytes(debug);
            stale.push_back(0);
            lineinfo_test::write_bytes(p.path, stale);
        }
        EXPECT_FALSE(found(image));
        fs::remove(p.path);
    }
}

// A file at the build-id path that is another build's is passed over, and
// the search goes on to the debug link.
TEST_F(Search, WrongBuildIdFallsBackToTheDebugLink)
{
    const std::string id_file = build_id_file(root + "/dbg", build_id(image));
    fs::create_directories(fs::path(id_file).parent_path());
    run(std::string(OBJCOPY_PATH) + " --only-keep-debug " + sample_path("sample_gcc_dwarf4") + " " + id_file);
    copy_into(debug, root + "/bin/.debug/prog.debug");
    matches_addr2line(image, debug);
}

// Neither the working directory nor a relative image path is a place where
// debug files are looked for.
TEST_F(Search, WorkingDirectoryIsNeverSearched)
{
    copy_into(debug, root + "/work/prog.debug");
    copy_into(image, root + "/work/prog");
    const fs::path saved = fs::current_path();
    fs::current_path(root + "/work");
    const bool by_image = found(image);
    const bool by_relative_path = found("prog");
    fs::current_path(saved);
    EXPECT_FALSE(by_image);
    EXPECT_FALSE(by_relative_path);
}

#ifdef LINEINFO_SAMPLE_DWZ
// The multifile of dwz: beside the debug file under its relative name, by
// its build id, and neither when it is missing or another multifile.
TEST_F(Search, MultifileFoundByNameOrBuildIdAndChecked)
{
    for (const char* variant : {"dwz", "sup"}) {
        SCOPED_TRACE(variant);
        const std::string name = std::string("sample_") + variant;
        const std::string program = root + "/bin/" + name + "_a";
        copy_into(sample_path((name + "_a").c_str()), program);
        EXPECT_FALSE(found(program)); // no multifile: no lines at all

        copy_into(sample_path((name + ".dwz").c_str()), root + "/bin/" + name + ".dwz");
        EXPECT_TRUE(found(program));
        matches_addr2line(program, sample_path("sample_gcc_dwarf5"));

        // Another multifile under the same name.
        const char* other = std::string(variant) == "dwz" ? "sample_sup.dwz" : "sample_dwz.dwz";
        copy_into(sample_path(other), root + "/bin/" + name + ".dwz");
        EXPECT_FALSE(found(program));
        fs::remove(root + "/bin/" + name + ".dwz");

        // By build id (the GNU form's; dwz's checksum for DWARF 5).
        const Bytes id = std::string(variant) == "dwz" ? build_id(sample_path("sample_dwz.dwz")) : Bytes{};
        if (!id.empty()) {
            copy_into(sample_path("sample_dwz.dwz"), build_id_file(root + "/dbg", id));
            matches_addr2line(program, sample_path("sample_gcc_dwarf5"));
        }
    }
}

// What dh_dwz and dh_strip make of two programs: a multifile named by its
// absolute path under /usr/lib/debug/.dwz, each debug file under
// /usr/lib/debug/.build-id with its sections compressed, the programs
// stripped with a debug link. Unpacked under a root elsewhere, the program
// finds both through the root's usr/lib/debug.
TEST_F(Search, DebianDbgsymLayoutUnpackedElsewhere)
{
    const std::string usr = root + "/pkg/usr";
    const std::string multifile = "/usr/lib/debug/.dwz/x86_64-linux-gnu/sample.debug";
    fs::create_directories(usr + "/bin");
    fs::create_directories(root + "/pkg" + fs::path(multifile).parent_path().string());
    for (const char* p : {"a", "b"})
        copy_into(sample_path("sample_gcc_dwarf5"), root + "/build/" + p);
    run(std::string(DWZ_PATH) + " -m " + root + "/pkg" + multifile + " -M " + multifile + " " + root + "/build/a " +
        root + "/build/b");
    run(std::string(OBJCOPY_PATH) + " --compress-debug-sections " + root + "/pkg" + multifile);
    const std::string id_file = build_id_file(usr + "/lib/debug", build_id(root + "/build/a"));
    fs::create_directories(fs::path(id_file).parent_path());
    run(std::string(OBJCOPY_PATH) + " --only-keep-debug --compress-debug-sections " + root + "/build/a " + id_file);
    run(std::string(OBJCOPY_PATH) + " --strip-debug --remove-section=.comment " + root + "/build/a " + usr + "/bin/a");
    run(std::string(OBJCOPY_PATH) + " --add-gnu-debuglink=" + id_file + " " + usr + "/bin/a");

    rtl::DebugDirs defaults;
    rtl::default_debug_dirs(usr + "/bin/a", defaults);
    ASSERT_EQ(std::string(defaults.dir[0].view()), usr + "/lib/debug");
    for (const char* routine : {"_Z6Saisiei", "main", "_Z10helper_addii"})
        EXPECT_TRUE(lineinfo_test::check_routine(usr + "/bin/a", root + "/build/a", sample_path("sample_gcc_dwarf5"),
                                                 routine, &defaults))
            << routine;
    // Without the multifile the debug file is not used.
    fs::remove(root + "/pkg" + multifile);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    EXPECT_FALSE(rtl::lookup_in_file((usr + "/bin/a").c_str(), 0x1000, func, source, line, &defaults));
}
#endif

} // namespace
