// The line information of an image that the loader moved: the DLL of
// moved_dll.cpp, linked for the base where this program already is. The
// image lookup's bias is its actual base less the base its file records,
// and the reader's lines are those of the file.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <consolert/lineinfo/lineinfo.h>
#include <consolert/platform/platform.h>

namespace {

constexpr uint64_t kRecordedBase = 0x140000000;

int line_of(const char* text)
{
    FILE* f = std::fopen(MOVED_DLL_SOURCE, "r");
    char buf[512];
    int number = 0;
    while (f != nullptr && std::fgets(buf, sizeof buf, f) != nullptr) {
        ++number;
        if (std::strstr(buf, text) != nullptr) {
            std::fclose(f);
            return number;
        }
    }
    if (f != nullptr)
        std::fclose(f);
    return 0;
}

TEST(MovedImage, BiasAndLinesFromTheFile)
{
    HMODULE dll = LoadLibraryA("moved.dll");
    ASSERT_NE(dll, nullptr) << GetLastError();
    const auto routine = reinterpret_cast<uint64_t>(GetProcAddress(dll, "moved_twice"));
    ASSERT_NE(routine, 0u);
    const auto base = reinterpret_cast<uint64_t>(dll);
    ASSERT_NE(base, kRecordedBase) << "the loader left the DLL at its preferred base";

    rtl::ShortString path{};
    uint64_t bias = 0;
    bool is_program = true;
    ASSERT_TRUE(rtl::platform::find_image(routine, path, bias, is_program));
    EXPECT_EQ(bias, base - kRecordedBase);
    EXPECT_FALSE(is_program);
    EXPECT_TRUE(std::string(path.view()).ends_with("\\moved.dll")) << std::string(path.view());

    // Past the routine's first byte its range holds the address strictly;
    // the last line row below it is that of its opening line while the
    // prologue runs (clang's frame set-up), then that of its one statement.
    const int32_t statement = line_of("// moved_twice's line");
    int32_t line = 0;
    for (uint64_t at = routine + 1; at < routine + 32 && line != statement; ++at) {
        rtl::ShortString func{}, source{};
        ASSERT_TRUE(rtl::GetLineInfo(at, func, source, line));
        EXPECT_EQ(std::string(func.view()), "moved_twice") << "at +" << at - routine;
        EXPECT_EQ(std::string(source.view()), "tests/windows/moved_dll.cpp") << "at +" << at - routine;
        EXPECT_TRUE(line == statement || line == statement - 1) << line << " at +" << at - routine;
    }
    EXPECT_EQ(line, statement);
    FreeLibrary(dll);
}

} // namespace
