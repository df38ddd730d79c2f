// Reports of the programs whatever the directories around them hold: a
// FIFO, a link to /dev/zero or a huge sparse file under the name of a debug
// file the reader may look for, in the working directory or beside the
// program. Every report finishes, with its exit code, in bounded time (the
// harness kills a run after 30 seconds; checksumming the sparse file would
// take minutes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <link.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "elf_fixture.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

// The path of the C library this process runs with: the programs load the
// same one.
std::string libc_path()
{
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("/libc.so") == std::string::npos)
                return 0;
            *static_cast<std::string*>(data) = name;
            return 1;
        },
        &path);
    return path;
}

enum class Kind { fifo, dev_zero, sparse };

const char* kind_name(Kind k)
{
    switch (k) {
    case Kind::fifo: return "fifo";
    case Kind::dev_zero: return "dev_zero";
    case Kind::sparse: return "sparse";
    }
    return "";
}

void make_hostile(const std::string& path, Kind kind)
{
    fs::remove(path);
    switch (kind) {
    case Kind::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; break;
    case Kind::dev_zero: fs::create_symlink("/dev/zero", path); break;
    case Kind::sparse: {
        // 64 GiB of holes: read at several GB/s, checksummed at one.
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), off_t{64} << 30), 0);
        std::fclose(f);
        break;
    }
    }
}

// Where the hostile file lies.
enum class Place {
    working_dir_libc,   // the working directory, named as the C library's debug link
    program_dir_libc,   // the program's directory, same name
    program_dir_own,    // the program's directory, named as the stripped program's own link
    program_subdir_own, // its .debug/ subdirectory, same name
    relative_link_own,  // the working directory, same name
};

struct Case {
    Place place;
    bool stripped; // the program run is a stripped copy with a debug link
    const char* name;
};

const Case kCases[] = {
    {Place::working_dir_libc, false, "WorkingDirLibc"},    {Place::program_dir_libc, false, "ProgramDirLibc"},
    {Place::program_dir_own, true, "ProgramDirOwnLink"},   {Place::program_subdir_own, true, "DebugSubdirOwnLink"},
    {Place::relative_link_own, true, "WorkingDirOwnLink"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
void PrintTo(Kind k, std::ostream* os) { *os << kind_name(k); }

class HostileFiles : public testing::TestWithParam<std::tuple<Case, Kind>> {
protected:
    void SetUp() override
    {
        root = testing::TempDir() + "lineinfo_hostile_" + std::to_string(getpid());
        fs::remove_all(root);
        fs::create_directories(root + "/bin/.debug");
        fs::create_directories(root + "/work");
        const std::string nomalo = harness::program("nomalo");
        program = root + "/bin/nomalo";
        const std::string commands = "objcopy --only-keep-debug " + nomalo + " " + root + "/bin/nomalo.debug && " +
                                     "cd " + root + "/bin && objcopy --strip-debug --add-gnu-debuglink=nomalo.debug " +
                                     nomalo + " " + root + "/bin/nomalo.stripped && rm nomalo.debug && cp " + nomalo +
                                     " " + program;
        ASSERT_EQ(std::system(commands.c_str()), 0);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string root;
    std::string program;
};

// The report at the end of `stream`, complete: its first line with the
// code, two or more backtrace lines, the empty line.
std::regex complete_report(int code)
{
    return std::regex("Runtime error " + std::to_string(code) +
                      " at \\$[0-9A-F]{16}\r\n(  \\$[0-9A-F]{16}[^\r\n]*\r\n){2,17}\r\n$");
}

TEST_P(HostileFiles, ReportsFinishWithTheirCode)
{
    const auto [c, kind] = GetParam();
    const std::string libc_link = lineinfo_test::debuglink_name(libc_path());
    const std::string own_link = "nomalo.debug";
    std::string hostile;
    switch (c.place) {
    case Place::working_dir_libc: hostile = root + "/work/" + libc_link; break;
    case Place::program_dir_libc: hostile = root + "/bin/" + libc_link; break;
    case Place::program_dir_own: hostile = root + "/bin/" + own_link; break;
    case Place::program_subdir_own: hostile = root + "/bin/.debug/" + own_link; break;
    case Place::relative_link_own: hostile = root + "/work/" + own_link; break;
    }
    if (c.place == Place::working_dir_libc || c.place == Place::program_dir_libc) {
        if (libc_link.empty())
            GTEST_SKIP() << "the C library names no debug file";
    }
    make_hostile(hostile, kind);
    if (c.stripped)
        fs::rename(program + ".stripped", program);

    harness::Options options;
    options.prefix = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", root + "/work"};
    // The fault: its report on standard output, with the C library's
    // frames; the stop: its report on standard error.
    const harness::Result fault = harness::run(program, "2\nnan\n1\n", options);
    EXPECT_EQ(fault.status, 207) << fault.err;
    EXPECT_TRUE(std::regex_search(fault.out, complete_report(207))) << fault.out;
    const harness::Result stop = harness::run(program, "2\nx\n", options);
    EXPECT_EQ(stop.status, 106) << stop.err;
    EXPECT_TRUE(std::regex_search(stop.err, complete_report(106))) << stop.err;
    if (!c.stripped) {
        EXPECT_NE(fault.out.find("  Tri_Bulles,  line "), std::string::npos) << fault.out;
        EXPECT_NE(stop.err.find("  Saisie,  line "), std::string::npos) << stop.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, HostileFiles,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Kind::fifo, Kind::dev_zero, Kind::sparse)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    kind_name(std::get<1>(info.param));
                         });

} // namespace

namespace {

// A tree with nomalo in bin/, and the stripped copy with its debug link.
struct Tree {
    std::string root;
    std::string program;

    Tree()
    {
        root = testing::TempDir() + "lineinfo_tree_" + std::to_string(getpid());
        fs::remove_all(root);
        fs::create_directories(root + "/bin/.debug");
        program = root + "/bin/nomalo";
        const std::string nomalo = harness::program("nomalo");
        const std::string commands = "cd " + root + "/bin && objcopy --only-keep-debug " + nomalo +
                                     " nomalo.debug && objcopy --strip-debug --add-gnu-debuglink=nomalo.debug " +
                                     nomalo + " nomalo.stripped && rm nomalo.debug && cp " + nomalo + " " + program;
        EXPECT_EQ(std::system(commands.c_str()), 0);
    }
    ~Tree() { fs::remove_all(root); }
};

// A device or a FIFO where the debug link leads is looked at, never opened:
// no open call names it.
TEST(HostileFilesUnopened, ADeviceOrAFifoAtTheDebugLinkIsNeverOpened)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    for (const Kind kind : {Kind::fifo, Kind::dev_zero}) {
        SCOPED_TRACE(kind_name(kind));
        Tree tree;
        fs::rename(tree.program + ".stripped", tree.program);
        const std::string hostile = tree.root + "/bin/nomalo.debug";
        make_hostile(hostile, kind);
        make_hostile(tree.root + "/bin/.debug/nomalo.debug", kind);
        const std::string log = tree.root + "/strace.log";
        harness::Options options;
        options.prefix = {"strace", "-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=open,openat,openat2",
                          "-o",     log};
        const harness::Result stop = harness::run(tree.program, "1\nx\n", options);
        EXPECT_EQ(stop.status, 106) << stop.err;
        const lineinfo_test::Bytes bytes = lineinfo_test::read_bytes(log);
        const std::string calls(bytes.begin(), bytes.end());
        EXPECT_NE(calls.find("openat"), std::string::npos) << calls;
        EXPECT_EQ(calls.find("/bin/nomalo.debug\""), std::string::npos) << calls;
    }
}

// A report with its addresses, which move from run to run, left out.
std::string without_addresses(const std::string& report)
{
    return std::regex_replace(report, std::regex("\\$[0-9A-F]{16}"), "$");
}

// A program replaced on disk while it runs (a package upgrade), deleted, or
// deleted with another program put where the kernel's name for the deleted
// file points: the running program's own file is read, and the report is
// the one its own run gives, never another program's names.
TEST(RunningImage, AReplacedOrDeletedProgramIsReadAsItRuns)
{
    enum class Change { replaced, deleted, other_at_deleted_name };
    for (const Change change : {Change::replaced, Change::deleted, Change::other_at_deleted_name}) {
        SCOPED_TRACE(static_cast<int>(change));
        Tree tree;
        const harness::Result reference = harness::run(tree.program, "x\n");
        ASSERT_EQ(reference.status, 106);
        ASSERT_NE(reference.err.find("  main,  line "), std::string::npos) << reference.err;
        harness::Session s = harness::start_on_terminal(tree.program);
        ASSERT_TRUE(harness::wait_for(s, "Taille du tableau = ")) << s.screen;
        const std::string kelbrin = harness::program("kelbrin");
        if (change == Change::replaced) {
            fs::copy_file(kelbrin, tree.program + ".new");
            fs::rename(tree.program + ".new", tree.program);
        } else {
            fs::remove(tree.program);
            if (change == Change::other_at_deleted_name)
                fs::copy_file(kelbrin, tree.program + " (deleted)");
        }
        harness::type(s, "x\n");
        const harness::Result stop = harness::finish(s);
        EXPECT_EQ(stop.status, 106) << stop.err;
        EXPECT_EQ(without_addresses(stop.err), without_addresses(reference.err));
    }
}

} // namespace
