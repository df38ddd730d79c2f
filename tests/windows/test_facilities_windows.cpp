// The Windows facilities that the platform layer's image lookup, frame walk
// and prefetch test stand on, as this system (Windows or wine) gives them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// The image that holds a code address is found by the allocation base of
// its memory; memory of no image is told apart by its type, not by the
// base: for free memory the base is null, and GetModuleFileNameA(null)
// names the program itself.
TEST(ImageLookup, AllocationBaseNamesTheImageFile)
{
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(&VirtualQuery), &info, sizeof info), 0u);
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_IMAGE));

    auto here = reinterpret_cast<const void*>(+[] { return 0; });
    ASSERT_NE(VirtualQuery(here, &info, sizeof info), 0u);
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_IMAGE));
    EXPECT_EQ(info.AllocationBase, static_cast<void*>(GetModuleHandleA(nullptr)));
    char path[256];
    const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), path, sizeof path);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, sizeof path);
    EXPECT_TRUE(std::string(path, n).ends_with("\\test_facilities_windows.exe")) << path;

    void* heap = std::malloc(64);
    ASSERT_NE(VirtualQuery(heap, &info, sizeof info), 0u);
    EXPECT_NE(info.Type, static_cast<DWORD>(MEM_IMAGE));
    std::free(heap);

    void* region = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(region, nullptr);
    ASSERT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
    ASSERT_NE(VirtualQuery(region, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
    EXPECT_EQ(info.AllocationBase, nullptr);
}

// From a captured context the unwind tables lead from frame to frame, up
// through the C runtime's start-up and the system's thread start, to a
// return address of 0.
[[gnu::noinline]] int frames_to_the_end()
{
    CONTEXT context;
    RtlCaptureContext(&context);
    int frames = 0;
    while (context.Rip != 0 && frames < 64) {
        DWORD64 image_base = 0;
        RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (entry != nullptr) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, entry, &context, &handler_data, &establisher,
                             nullptr);
        } else { // a leaf routine: the return address is at the stack pointer
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
        }
        ++frames;
    }
    return context.Rip == 0 ? frames : -1;
}

TEST(FrameWalk, UnwindTablesReachTheEndOfTheStack)
{
    const int frames = frames_to_the_end();
    // This test, GoogleTest's calls, main, the C runtime's start-up and at
    // least the system's thread start.
    EXPECT_GT(frames, 5);
}

// The prefetch test reads the bytes at a fault address through
// ReadProcessMemory, which refuses an address that is not mapped.
TEST(ReadOwnMemory, RefusesUnmappedAddresses)
{
    unsigned char bytes[16];
    SIZE_T got = 0;
    EXPECT_TRUE(ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(&frames_to_the_end), bytes,
                                  sizeof bytes, &got));
    EXPECT_EQ(got, sizeof bytes);
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(16), bytes, sizeof bytes, &got));
}

} // namespace
