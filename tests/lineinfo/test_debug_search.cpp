// Finding the debug file of an image: the checks every candidate passes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/lineinfo/debug_file.h"

namespace {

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

} // namespace
