// GetLineInfo on the running test program: the image found through the
// loader's list, its load address taken off, the cache, the open file kept
// from one lookup to the next, and the descriptor kept clear of the standard
// streams.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <unistd.h>

#include <consolert/lineinfo/debug_file.h>
#include <consolert/lineinfo/lineinfo.h>
#include <consolert/lineinfo/lineinfo_detail.h>
#include <consolert/platform/platform.h>

namespace {

int call_line = 0;

[[gnu::noinline]] rtl::CodeAddress return_address()
{
    return reinterpret_cast<rtl::CodeAddress>(__builtin_extract_return_addr(__builtin_return_address(0)));
}

[[gnu::noinline]] rtl::CodeAddress caller_of_return_address()
{
    call_line = __LINE__ + 1; // the line of the call below
    const rtl::CodeAddress r = return_address();
    asm volatile("" ::: "memory");
    return r;
}

// Only its code addresses are used, so that they are met by no other test.
[[gnu::noinline]] int sixteen_lookups_target(int x)
{
    volatile int v = x;
    for (int i = 0; i < 8; ++i)
        v = v * 3 + i;
    return v;
}

class InProcess : public testing::Test {
protected:
    void SetUp() override { rtl::lineinfo_init(); }
    void TearDown() override { rtl::lineinfo_finalize(); }
};

// A return address gets the routine and the line of its call.
TEST_F(InProcess, ReturnAddressGetsTheLineOfTheCall)
{
    const rtl::CodeAddress r = caller_of_return_address();
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    ASSERT_TRUE(rtl::GetLineInfo(r, func, source, line));
    EXPECT_EQ(std::string(func.view()), "caller_of_return_address");
    EXPECT_EQ(std::string(source.view()), "tests/lineinfo/test_in_process.cpp");
    EXPECT_EQ(line, call_line);
    const std::string expected = "  $" +
                                 [&] {
                                     char hex[17];
                                     std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(r));
                                     return std::string(hex);
                                 }() +
                                 "  caller_of_return_address,  line " + std::to_string(call_line) +
                                 " of tests/lineinfo/test_in_process.cpp";
    EXPECT_EQ(std::string(rtl::DwarfBacktraceStr(r).view()), expected);
    // A second lookup is answered the same way (from the cache).
    rtl::ShortString func2{}, source2{};
    int32_t line2 = 0;
    ASSERT_TRUE(rtl::GetLineInfo(r, func2, source2, line2));
    EXPECT_EQ(func2.view(), func.view());
    EXPECT_EQ(source2.view(), source.view());
    EXPECT_EQ(line2, line);
}

// Code of the runtime carries no line information: found image, empty answer.
TEST_F(InProcess, RuntimeAddressIsAddressOnly)
{
    const auto addr = reinterpret_cast<rtl::CodeAddress>(&rtl::format_backtrace_line) + 4;
    rtl::ShortString func{}, source{};
    int32_t line = 7;
    EXPECT_TRUE(rtl::GetLineInfo(addr, func, source, line));
    EXPECT_EQ(func.length, 0);
    EXPECT_EQ(source.length, 0);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(rtl::DwarfBacktraceStr(addr).view(), rtl::format_backtrace_line(addr, false, func, source, 0).view());
}

// A library's lines come from its own file: the C library holds no debug
// sections, so its lines show addresses alone, even where its separate
// debug file is installed (libc6-dbg).
TEST_F(InProcess, LibraryAddressIsAddressOnly)
{
    // An address in the C library's code (a sanitizer replaces some of its
    // functions, so none is named).
    rtl::CodeAddress addr = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/libc.so") == nullptr)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X) != 0) {
                    *static_cast<rtl::CodeAddress*>(data) = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr + 64;
                    return 1;
                }
            }
            return 0;
        },
        &addr);
    ASSERT_NE(addr, 0u);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    EXPECT_FALSE(rtl::GetLineInfo(addr, func, source, line));
    EXPECT_EQ(rtl::DwarfBacktraceStr(addr).view(), rtl::format_backtrace_line(addr, false, func, source, 0).view());
}

TEST_F(InProcess, SixteenLinesOpenTheFileOnce)
{
    const uint32_t before = rtl::lineinfo_open_count();
    const auto start = reinterpret_cast<rtl::CodeAddress>(&sixteen_lookups_target);
    for (rtl::CodeAddress a = start + 1; a <= start + 16; ++a) {
        const rtl::ShortString s = rtl::DwarfBacktraceStr(a);
        EXPECT_NE(s.view().find("sixteen_lookups_target"), std::string_view::npos) << s.view();
    }
    EXPECT_EQ(rtl::lineinfo_open_count(), before + 1);
}

// With standard input closed, the debug file still does not land on fd 0.
TEST_F(InProcess, DebugFileNeverTakesAStandardDescriptor)
{
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    const auto addr = reinterpret_cast<rtl::CodeAddress>(&sixteen_lookups_target) + 20;
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    const bool found = rtl::GetLineInfo(addr, func, source, line);
    const int fd0_after_lookup = fcntl(0, F_GETFD);
    uint64_t size = 0;
    const auto fd = static_cast<int>(rtl::platform::open_file("/proc/self/exe", size));
    const int fd0_after_open = fcntl(0, F_GETFD);
    const int fd_flags = fcntl(fd, F_GETFD);
    if (fd >= 0)
        close(fd);
    dup2(saved, 0);
    close(saved);

    EXPECT_TRUE(found);
    EXPECT_EQ(std::string(func.view()), "sixteen_lookups_target");
    EXPECT_EQ(fd0_after_lookup, -1);
    EXPECT_GT(fd, 2);
    EXPECT_EQ(fd0_after_open, -1);
    EXPECT_TRUE(fd_flags & FD_CLOEXEC);
}

} // namespace
