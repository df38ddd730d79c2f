// The record fault/ makes of what a system's handler hands over, on every
// platform: the frames the frame-list rule keeps of the walked ones, and
// the faults that are ignored.
#include <gtest/gtest.h>

#include <vector>

#include <consolert/fault/fault_record.h>

namespace {

rtl::SystemFault walked(const std::vector<rtl::WalkedFrame>& frames)
{
    rtl::SystemFault fault{};
    fault.kind = rtl::FaultKind::access_violation;
    for (const rtl::WalkedFrame& f : frames)
        if (!fault.add_walked_frame(f.return_address, f.frame_register))
            break;
    return fault;
}

std::vector<rtl::CodeAddress> kept(const rtl::SystemFault& fault)
{
    rtl::FaultRecord record{};
    rtl::make_fault_record(record, fault);
    return {record.frames, record.frames + record.frame_count};
}

// While the list is empty a frame register of 0 skips its return address
// (the frame that calls the main routine); later it does not. The list
// ends at a return address of 0, and at 16.
TEST(FaultRecord, FramesKeptByTheFrameListRule)
{
    struct Case {
        const char* name;
        std::vector<rtl::WalkedFrame> walk;
        std::vector<rtl::CodeAddress> frames;
    };
    std::vector<rtl::WalkedFrame> deep;
    std::vector<rtl::CodeAddress> deep_kept;
    for (rtl::CodeAddress a = 1; a <= 40; ++a) {
        deep.push_back({0x1000 + a, 0x100});
        if (deep_kept.size() < 16)
            deep_kept.push_back(0x1000 + a);
    }
    const Case cases[] = {
        {"none", {}, {}},
        {"plain", {{0x10, 1}, {0x20, 2}}, {0x10, 0x20}},
        {"first skipped", {{0x10, 0}, {0x20, 2}}, {0x20}},
        {"skipped while empty", {{0x10, 0}, {0x20, 0}, {0x30, 3}, {0x40, 0}}, {0x30, 0x40}},
        {"ends at 0", {{0x10, 1}, {0, 2}, {0x30, 3}}, {0x10}},
        {"sixteen at most", deep, deep_kept},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kept(walked(c.walk)), c.frames) << c.name;
}

// Skipped frames at the start leave room for sixteen after them.
TEST(FaultRecord, SkippedFramesLeaveRoomForSixteen)
{
    std::vector<rtl::WalkedFrame> walk{{0x10, 0}, {0x20, 0}};
    for (rtl::CodeAddress a = 1; a <= 20; ++a)
        walk.push_back({0x1000 + a, 0x100});
    EXPECT_EQ(kept(walked(walk)).size(), 16u);
    EXPECT_EQ(kept(walked(walk)).front(), 0x1001u);
}

TEST(FaultRecord, OnlyAnAccessViolationAtAPrefetchIsIgnored)
{
    rtl::SystemFault fault{};
    fault.prefetch_instruction = true;
    fault.kind = rtl::FaultKind::access_violation;
    EXPECT_TRUE(rtl::is_ignored_fault(fault));
    fault.kind = rtl::FaultKind::illegal_instruction;
    EXPECT_FALSE(rtl::is_ignored_fault(fault));
    fault.kind = rtl::FaultKind::access_violation;
    fault.prefetch_instruction = false;
    EXPECT_FALSE(rtl::is_ignored_fault(fault));
}

} // namespace
