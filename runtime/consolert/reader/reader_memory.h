// The one memory limit of the line-information reader. Every block the
// reader allocates for a debug file goes through these functions and is
// counted while it is held: the sections in memory, the stored bytes of a
// compressed section while it is inflated, the section tables of a
// candidate, the decoded abbreviation sets and their index, the units
// .debug_aranges lists. A block that would take the reader past
// kMaxReaderMemory is refused like a block the allocator refuses, so that a
// report costs at most that much memory whatever its files claim.
//
// A block is counted at what it takes from the system, not at the size
// asked for: the size it carries in front of it (so that it is given back
// without the caller telling its size), the allocator's own header and
// alignment, and for a block large enough that the allocator maps it by
// itself, whole pages. A file of a million small tables then stays within
// the limit as the process's memory counts it, and not only as the tables'
// sizes add up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rtl {

// The debug sections of these programs take well under a megabyte, those of
// a large program built with -O2 -g a few tens.
inline constexpr uint64_t kMaxReaderMemory = uint64_t{56} << 20;

inline uint64_t reader_memory_used = 0;
inline uint64_t reader_memory_peak = 0; // the most held at once, for the tests

namespace reader_memory {

inline constexpr size_t kHeader = 16; // keeps the block's alignment

// The allocators the reader runs on (glibc's, the Windows heap) keep a
// header of up to 16 bytes before each block and round it to 16 bytes; a
// block of this size or more is mapped on its own, in pages.
inline constexpr uint64_t kAllocatorHeader = 16;
inline constexpr uint64_t kMappedBlock = uint64_t{128} << 10;
inline constexpr uint64_t kPage = 4096;

// What a block of `size` bytes asked for takes from the system.
inline uint64_t footprint(uint64_t size)
{
    if (size > kMaxReaderMemory)
        return UINT64_MAX; // refused whatever it would take
    const uint64_t block = size + kHeader + kAllocatorHeader;
    const uint64_t grain = block < kMappedBlock ? 16 : kPage;
    return (block + grain - 1) & ~(grain - 1);
}

inline bool affordable(uint64_t size) { return footprint(size) <= kMaxReaderMemory - reader_memory_used; }

inline void* place(void* raw, uint64_t size)
{
    if (raw == nullptr)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    reader_memory_used += footprint(size);
    reader_memory_peak = reader_memory_used > reader_memory_peak ? reader_memory_used : reader_memory_peak;
    return static_cast<uint8_t*>(raw) + kHeader;
}

inline uint64_t size_of(const void* p)
{
    uint64_t size = 0;
    std::memcpy(&size, static_cast<const uint8_t*>(p) - kHeader, sizeof size);
    return size;
}

} // namespace reader_memory

// A block of `size` bytes (one at least), or nullptr when memory is short or
// the limit would be passed.
inline void* reader_alloc(uint64_t size)
{
    if (size == 0)
        size = 1;
    if (!reader_memory::affordable(size) || size > SIZE_MAX - reader_memory::kHeader)
        return nullptr;
    return reader_memory::place(std::malloc(static_cast<size_t>(size) + reader_memory::kHeader), size);
}

// `count` blocks of `size` bytes, zeroed.
inline void* reader_calloc(uint64_t count, uint64_t size)
{
    if (size != 0 && count > UINT64_MAX / size)
        return nullptr;
    void* p = reader_alloc(count * size);
    if (p != nullptr)
        std::memset(p, 0, static_cast<size_t>(reader_memory::size_of(p)));
    return p;
}

inline void reader_free(void* p)
{
    if (p == nullptr)
        return;
    reader_memory_used -= reader_memory::footprint(reader_memory::size_of(p));
    std::free(static_cast<uint8_t*>(p) - reader_memory::kHeader);
}

// `p` grown (or shrunk) to `size` bytes, its contents kept; nullptr, with
// `p` left as it was, when refused.
inline void* reader_realloc(void* p, uint64_t size)
{
    if (p == nullptr)
        return reader_alloc(size);
    const uint64_t old = reader_memory::size_of(p);
    void* grown = reader_alloc(size);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, p, static_cast<size_t>(old < size ? old : size));
    reader_free(p);
    return grown;
}

} // namespace rtl
