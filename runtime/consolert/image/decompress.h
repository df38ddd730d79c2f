// Compressed debug sections, inflated by the system's zlib or libzstd.
#pragma once

#include <cstdint>

#include <consolert/image/container.h>
#include <consolert/reader/dwarf_reader.h>

namespace rtl {

// Decompresses `in` into `out`, which must come out exactly `out_size`
// bytes long. False when the library is not on the system, the data is
// damaged, its size is not the one announced, or the work budget cannot pay
// for a scan of `out_size` bytes (charged before anything is inflated).
bool decompress(Compression kind, ByteSpan in, uint8_t* out, uint64_t out_size);

// The largest size that `in_size` compressed bytes of `kind` can give, by
// the format's own limit: a size announced above it is a lie, found before
// anything is allocated.
uint64_t max_decompressed_size(Compression kind, uint64_t in_size);

} // namespace rtl
