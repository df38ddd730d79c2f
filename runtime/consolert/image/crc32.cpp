// CRC-32 by eight bytes at a time.
#include <consolert/image/crc32.h>

#include <consolert/reader/reader_memory.h>

#include <consolert/platform/platform.h>

namespace rtl {

namespace {

// The CRC-32 tables for eight bytes at a time ("slicing by 8"): entry[0] is
// the classic byte table, entry[k] the CRC of a byte followed by k zero
// bytes. A checksum runs at about a byte per cycle.
struct CrcTable {
    uint32_t entry[8][256];
};

constexpr CrcTable make_crc_table()
{
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t.entry[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t.entry[k][i] = (t.entry[k - 1][i] >> 8) ^ t.entry[0][t.entry[k - 1][i] & 0xFF];
    return t;
}

inline constexpr CrcTable kCrcTable = make_crc_table();

} // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint64_t n)
{
    const auto& t = kCrcTable.entry;
    crc = ~crc;
    for (; n >= 8; n -= 8, data += 8) {
        const uint32_t lo =
            crc ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][data[4]] ^
              t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; n > 0; --n, ++data)
        crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool file_crc32(int64_t fd, uint64_t size, uint32_t& crc)
{
    constexpr uint64_t kBufferSize = 65536; // on the heap: a report may run short of stack
    auto* buffer = static_cast<uint8_t*>(reader_alloc(kBufferSize));
    if (buffer == nullptr)
        return false;
    uint64_t offset = 0;
    crc = 0;
    bool ok = true;
    while (ok && offset < size) {
        const uint64_t want = size - offset < kBufferSize ? size - offset : kBufferSize;
        const int64_t got = platform::read_file(fd, offset, buffer, want);
        ok = got > 0;
        if (ok) {
            crc = crc32_update(crc, buffer, static_cast<uint64_t>(got));
            offset += static_cast<uint64_t>(got);
        }
    }
    reader_free(buffer);
    uint8_t past_end = 0;
    return ok && platform::read_file(fd, offset, &past_end, 1) == 0;
}

} // namespace rtl
