// The programs installed the way a Debian package installs them: stripped,
// with their debug files in a -dbgsym package under /usr/lib/debug/.build-id
// (sections compressed) and what the two share in a dwz multifile under
// /usr/lib/debug/.dwz. Unpacked under a root of its own, each program finds
// its debug file and the multifile through the root's usr/lib/debug, and
// its reports name its routines with their lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

class InstalledLayout : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = testing::TempDir() + "lineinfo_installed_" + std::to_string(getpid());
        fs::remove_all(root);
        const std::string multifile = "/usr/lib/debug/.dwz/x86_64-linux-gnu/nomalo.debug";
        // What dh_dwz and dh_strip do, in that order.
        const std::string setup = "r=" + root + "; m=" + multifile + "; ";
        const std::string dwz = setup + "mkdir -p $r/build $r/pkg/usr/bin $r/pkg$(dirname $m) && cp " +
                                harness::program("nomalo") + " " + harness::program("kelbrin") +
                                " $r/build/ && " DWZ_PATH " -q -m $r/pkg$m -M $m $r/build/nomalo $r/build/kelbrin";
        // dwz reads GCC's DWARF (what Debian builds with), not all of clang's.
        dwz_ok = std::system(dwz.c_str()) == 0;
        const std::string strip =
            setup + "set -e; objcopy --compress-debug-sections $r/pkg$m"
                    "; for p in nomalo kelbrin; do"
                    "   id=$(readelf -n $r/build/$p | awk '/Build ID/ {print $3}');"
                    "   d=$r/pkg/usr/lib/debug/.build-id/$(echo $id | cut -c1-2)/$(echo $id | cut -c3-).debug;"
                    "   mkdir -p $(dirname $d);"
                    "   objcopy --only-keep-debug --compress-debug-sections $r/build/$p $d;"
                    "   strip --remove-section=.comment --remove-section=.note --strip-unneeded -o $r/pkg/usr/bin/$p "
                    "$r/build/$p;"
                    "   objcopy --add-gnu-debuglink=$d $r/pkg/usr/bin/$p;"
                    " done; rm -r $r/build";
        ready = dwz_ok && std::system(strip.c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(root); }
    void SetUp() override
    {
        if (!dwz_ok)
            GTEST_SKIP() << "dwz cannot process these programs' debug information";
        ASSERT_TRUE(ready);
    }

    static std::string program(const char* name) { return root + "/pkg/usr/bin/" + name; }

    static inline std::string root;
    static inline bool dwz_ok = false;
    static inline bool ready = false;
};

const std::string kAddressOnly = "  \\$[0-9A-F]{16}\r\n";

TEST_F(InstalledLayout, StopReportNamesRoutinesAndLines)
{
    const auto line = harness::backtrace_line_pattern;
    harness::Result r = harness::run(program("nomalo"), "2\nabc\n");
    EXPECT_EQ(r.status, 106);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("Runtime error 106 at \\$[0-9A-F]{16}\r\n" +
                                                   line("Saisie", "nomalo/utableau.cpp", "readln(get_input(), T[I]);") +
                                                   line("main", "nomalo/nomalo.cpp", "utableau::Saisie(T);") +
                                                   kAddressOnly + "\r\n")))
        << r.err;
    r = harness::run(program("kelbrin"), "x\n");
    EXPECT_EQ(r.status, 106);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("Runtime error 106 at \\$[0-9A-F]{16}\r\n" +
                                                   line("main", "kelbrin/kelbrin.cpp", "readln(get_input(), N);") +
                                                   kAddressOnly + "\r\n")))
        << r.err;
}

TEST_F(InstalledLayout, FaultReportNamesTheSort)
{
    const harness::Result r = harness::run(program("nomalo"), "2\nnan\n1\n");
    EXPECT_EQ(r.status, 207);
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("Runtime error 207 at \\$[0-9A-F]{16}\r\n" +
                          harness::backtrace_line_pattern("Tri_Bulles", "nomalo/utableau.cpp", "if (T[J + 1] < T[J])") +
                          harness::backtrace_line_pattern("main", "nomalo/nomalo.cpp", "utableau::Tri_Bulles(T);"))))
        << r.out;
}

} // namespace
