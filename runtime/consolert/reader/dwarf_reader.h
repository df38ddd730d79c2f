// The bounds-checked byte reader that all parsing of debug sections goes
// through. A read past the end of the span records an error, yields 0 (or an
// empty string) and leaves the cursor at the end: nothing outside the span is
// ever touched, and a parser that loops while !at_end() always terminates.
// Multi-byte values are little-endian (x86-64).
//
// Each read is charged to the report's work budget (work_budget.h): a unit
// per value decoded, skip or seek, and a unit per kBytesPerUnit bytes of a
// string scanned or of an overlong LEB128. A read the budget refuses fails
// the reader like a read past the end. What reads no byte (an attribute
// whose form holds its value in the abbreviation) is charged where it is
// taken (dwarf_form.cpp, dwarf_entry.cpp): every step costs a unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include <consolert/reader/work_budget.h>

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
    if (n > 8 || n > remaining(r) || !charge(r, 1)) {
        fail(r);
        return 0;
    }
    uint64_t v = 0;
    std::memcpy(&v, r.data + r.pos, n); // x86-64 is little-endian
    r.pos += n;
    return v;
}

inline uint8_t read_u8(ByteReader& r) { return static_cast<uint8_t>(read_uint(r, 1)); }
inline uint16_t read_u16(ByteReader& r) { return static_cast<uint16_t>(read_uint(r, 2)); }
inline uint32_t read_u32(ByteReader& r) { return static_cast<uint32_t>(read_uint(r, 4)); }
inline uint64_t read_u64(ByteReader& r) { return read_uint(r, 8); }

// Unsigned LEB128. Bits beyond the 64th are dropped; the encoding is still
// consumed to its last byte, a unit more for each kBytesPerUnit bytes.
inline uint64_t read_uleb(ByteReader& r)
{
    // Most values take one byte.
    if (r.pos < r.size && r.data[r.pos] < 0x80) {
        if (!charge(r, 1))
            return 0;
        return r.data[r.pos++];
    }
    if (!charge(r, 1))
        return 0;
    uint64_t v = 0;
    unsigned shift = 0;
    for (uint64_t n = 1; r.pos < r.size; ++n) {
        const uint8_t b = r.data[r.pos++];
        if (shift < 64)
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if ((b & 0x80) == 0)
            return v;
        if (n % kBytesPerUnit == 0 && !charge(r, 1))
            return 0;
    }
    fail(r);
    return 0;
}

// Signed LEB128, with the same treatment of overlong encodings.
inline int64_t read_sleb(ByteReader& r)
{
    if (!charge(r, 1))
        return 0;
    uint64_t v = 0;
    unsigned shift = 0;
    for (uint64_t n = 1; r.pos < r.size; ++n) {
        const uint8_t b = r.data[r.pos++];
        if (shift < 64)
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if ((b & 0x80) == 0) {
            if (shift < 64 && (b & 0x40) != 0)
                v |= ~uint64_t{0} << shift;
            return static_cast<int64_t>(v);
        }
        if (n % kBytesPerUnit == 0 && !charge(r, 1))
            return 0;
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
    const uint64_t left = work_budget.left;
    const uint64_t affordable = left > PTRDIFF_MAX / kBytesPerUnit ? PTRDIFF_MAX : left * kBytesPerUnit;
    const uint64_t span = remaining(r) < affordable ? remaining(r) : affordable;
    const void* nul = span == 0 ? nullptr : std::memchr(r.data + start, 0, static_cast<size_t>(span));
    if (nul == nullptr) {
        charge(r, scan_units(span));
        fail(r);
        return {};
    }
    const uint64_t length = static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - (r.data + start));
    if (!charge(r, scan_units(length)))
        return {};
    r.pos = start + length + 1;
    return {reinterpret_cast<const char*>(r.data + start), static_cast<size_t>(length)};
}

// The longest name the reader takes whole: a report line holds 255 bytes.
inline constexpr uint64_t kMaxNameLength = 255;

// A name at the cursor: a zero-terminated string, of which at most
// kMaxNameLength bytes are looked at; a longer one gives those bytes (what
// a report line could show of it). A name that ends with the span before
// its terminator or its 255th byte fails the reader. The cursor is left
// where it stood: names are read where they are pointed at.
inline std::string_view read_name(ByteReader& r)
{
    const uint64_t span = remaining(r) < kMaxNameLength + 1 ? remaining(r) : kMaxNameLength + 1;
    if (!charge(r, scan_units(span)))
        return {};
    const void* nul = span == 0 ? nullptr : std::memchr(r.data + r.pos, 0, static_cast<size_t>(span));
    if (nul == nullptr && span <= kMaxNameLength) {
        fail(r);
        return {};
    }
    const uint64_t length =
        nul == nullptr ? kMaxNameLength : static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - (r.data + r.pos));
    return {reinterpret_cast<const char*>(r.data + r.pos), static_cast<size_t>(length)};
}

// A section offset of the unit's offset size (4 or 8 bytes).
inline uint64_t read_offset(ByteReader& r, unsigned offset_size) { return read_uint(r, offset_size == 8 ? 8 : 4); }

// The most bytes an initial length takes.
inline constexpr uint64_t kMaxInitialLength = 12;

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
