// The CRC-32 of a debug link (reflected polynomial 0xEDB88320), of bytes in
// memory and of a whole file.
#pragma once

#include <cstdint>

namespace rtl {

// The CRC-32 of `n` more bytes, continuing from `crc` (0 to start).
uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint64_t n);

// The CRC-32 of the whole open file `fd` of `size` bytes, each byte read
// and checksummed. The search that asks for it charges it to the work
// budget first, as a scan of `size` bytes. False when a read fails or the
// file grows or shrinks while it is read.
bool file_crc32(int64_t fd, uint64_t size, uint32_t& crc);

} // namespace rtl
