// The bounds-checked byte reader that all parsing of debug sections goes
// through. A read past the end of the span records an error, yields 0 (or an
// empty string) and leaves the cursor at the end: nothing outside the span is
// ever touched, and a parser that loops while !at_end() always terminates.
// Multi-byte values are little-endian (x86-64).
//
// Each read is charged to the report's work budget (work_budget.h): a unit
// per byte decoded or scanned, one per skip or seek. A read the budget
// refuses fails the reader like a read past the end.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <consolert/lineinfo/work_budget.h>

namespace rtl {

using ByteSpan = std::span<const uint8_t>;

struct ByteReader {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
    bool error = false;
};

inline ByteReader make_reader(ByteSpan bytes) { return ByteReader{bytes.data(), bytes.size(), 0, false}; }

inline uint64_t remaining(const ByteReader& r) { return r.pos < r.size ? r.size - r.pos : 0; }

inline bool at_end(const ByteReader& r) { return r.error || r.pos >= r.size; }

// Marks the reader failed and moves the cursor to the end.
inline void fail(ByteReader& r)
{
    r.error = true;
    r.pos = r.size;
}

// Charges `units` of work to the budget; fails the reader when refused.
inline bool charge(ByteReader& r, uint64_t units)
{
    if (charge_work(units))
        return true;
    fail(r);
    return false;
}

// Moves the cursor to `pos`; a position past the end fails the reader.
inline void seek(ByteReader& r, uint64_t pos)
{
    if (!charge(r, 1))
        return;
    if (pos > r.size)
        fail(r);
    else
        r.pos = pos;
}

inline void skip(ByteReader& r, uint64_t n)
{
    if (!charge(r, 1))
        return;
    if (n > remaining(r))
        fail(r);
    else
        r.pos += n;
}

// An unsigned little-endian value of `n` bytes (0 to 8).
inline uint64_t read_uint(ByteReader& r, unsigned n)
{
    if (n > 8 || n > remaining(r) || !charge(r, n == 0 ? 1 : n)) {
        fail(r);
        return 0;
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(r.data[r.pos + i]) << (8 * i);
    r.pos += n;
    return v;
}

inline uint8_t read_u8(ByteReader& r) { return static_cast<uint8_t>(read_uint(r, 1)); }
inline uint16_t read_u16(ByteReader& r) { return static_cast<uint16_t>(read_uint(r, 2)); }
inline uint32_t read_u32(ByteReader& r) { return static_cast<uint32_t>(read_uint(r, 4)); }
inline uint64_t read_u64(ByteReader& r) { return read_uint(r, 8); }

// Unsigned LEB128. Bits beyond the 64th are dropped; the encoding is still
// consumed to its last byte.
inline uint64_t read_uleb(ByteReader& r)
{
    uint64_t v = 0;
    unsigned shift = 0;
    while (r.pos < r.size && charge(r, 1)) {
        const uint8_t b = r.data[r.pos++];
        if (shift < 64)
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if ((b & 0x80) == 0)
            return v;
    }
    fail(r);
    return 0;
}

// Signed LEB128, with the same treatment of overlong encodings.
inline int64_t read_sleb(ByteReader& r)
{
    uint64_t v = 0;
    unsigned shift = 0;
    while (r.pos < r.size && charge(r, 1)) {
        const uint8_t b = r.data[r.pos++];
        if (shift < 64)
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if ((b & 0x80) == 0) {
            if (shift < 64 && (b & 0x40) != 0)
                v |= ~uint64_t{0} << shift;
            return static_cast<int64_t>(v);
        }
    }
    fail(r);
    return 0;
}

// A zero-terminated string; the view excludes the terminator. A string that
// runs to the end of the span without one fails the reader.
inline std::string_view read_cstr(ByteReader& r)
{
    const uint64_t start = r.pos;
    // The scan goes no further than the budget pays for.
    const uint64_t left = work_ran_out() ? 0 : work_budget.granted - work_budget.spent;
    const uint64_t end = r.size - start < left ? r.size : start + left;
    for (uint64_t i = start; i < end; ++i) {
        if (r.data[i] == 0) {
            if (!charge(r, i + 1 - start))
                return {};
            r.pos = i + 1;
            return {reinterpret_cast<const char*>(r.data + start), static_cast<size_t>(i - start)};
        }
    }
    charge(r, end < r.size ? end - start + 1 : end - start);
    fail(r);
    return {};
}

// A section offset of the unit's offset size (4 or 8 bytes).
inline uint64_t read_offset(ByteReader& r, unsigned offset_size) { return read_uint(r, offset_size == 8 ? 8 : 4); }

// The initial length of a unit: a 32-bit length, or 0xFFFFFFFF followed by a
// 64-bit length. Sets `offset_size` to 4 or 8; the reserved values fail.
inline uint64_t read_initial_length(ByteReader& r, unsigned& offset_size)
{
    const uint32_t l32 = read_u32(r);
    if (l32 < 0xFFFFFFF0u) {
        offset_size = 4;
        return l32;
    }
    offset_size = 8;
    if (l32 != 0xFFFFFFFFu) {
        fail(r);
        return 0;
    }
    return read_u64(r);
}

// A reader over the `n` bytes at the cursor, which moves past them. When
// fewer remain, the sub-reader covers what remains and the parent fails.
inline ByteReader sub_reader(ByteReader& r, uint64_t n)
{
    const uint64_t avail = remaining(r);
    ByteReader sub{r.data + (r.pos < r.size ? r.pos : r.size), n < avail ? n : avail, 0, false};
    skip(r, n);
    return sub;
}

} // namespace rtl
