// The reads of the debug files' bytes: whole runs of bytes at an offset,
// and the parts of a section read by parts as the lookups touch them.
#include <consolert/reader/section_parts.h>

#include <consolert/platform/platform.h>
#include <consolert/reader/work_budget.h>

namespace rtl {

bool read_exact(int64_t file, uint64_t offset, uint8_t* out, uint64_t n)
{
    while (n > 0) {
        const int64_t got = platform::read_file(file, offset, out, n);
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<uint64_t>(got);
    }
    return true;
}

bool touch_parts(SectionParts& parts, uint64_t offset, uint64_t size)
{
    if (!parts.lazy)
        return true;
    if (parts.failed)
        return false;
    if (offset >= parts.size || size == 0)
        return true;
    const uint64_t end = size > parts.size - offset ? parts.size : offset + size;
    const uint64_t last = (end - 1) / kPartGranule;
    uint64_t g = offset / kPartGranule;
    // A unit a touch, a unit more for each 64 granules looked at.
    if (!charge_work(1 + (last - g) / 64))
        return false;
    const auto is_read = [&](uint64_t i) { return (parts.read[i / 8] >> (i % 8) & 1) != 0; };
    while (g <= last) {
        if (is_read(g)) {
            ++g;
            continue;
        }
        uint64_t run = g;
        while (run < last && !is_read(run + 1))
            ++run;
        const uint64_t from = g * kPartGranule;
        const uint64_t to = (run + 1) * kPartGranule < parts.size ? (run + 1) * kPartGranule : parts.size;
        if (!read_exact(parts.fd, parts.file_offset + from, parts.data + from, to - from)) {
            parts.failed = true;
            return false;
        }
        for (uint64_t i = g; i <= run; ++i)
            parts.read[i / 8] = static_cast<uint8_t>(parts.read[i / 8] | 1u << (i % 8));
        g = run + 1;
    }
    return true;
}

} // namespace rtl
