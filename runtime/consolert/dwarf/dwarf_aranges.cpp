// The address ranges of .debug_aranges, set by set.
#include <consolert/dwarf/dwarf_aranges.h>

#include <algorithm>

#include <consolert/reader/dwarf_reader.h>
#include <consolert/reader/reader_memory.h>

namespace rtl {

namespace {

// Calls `take(start, size, unit)` for each tuple of the sets in section
// order until it returns true; a set whose header this reader does not
// take is passed over, and the walk ends at a set that runs past the
// section. Returns whether `take` ended it.
template <typename Take>
bool each_tuple(const DwarfSections& s, Take take)
{
    ByteReader section = make_reader(s.aranges);
    while (!at_end(section)) {
        unsigned offset_size = 4;
        const uint64_t length = read_initial_length(section, offset_size);
        if (section.error)
            return false;
        ByteReader set = sub_reader(section, length);
        if (section.error)
            return false;
        const uint16_t version = read_u16(set);
        const uint64_t unit = read_offset(set, offset_size);
        const uint8_t asize = read_u8(set);
        const uint8_t segment_size = read_u8(set);
        if (set.error || version < 2 || version > 3 || asize == 0 || asize > 8 || segment_size != 0)
            continue;
        // The tuples start at a multiple of their own size, counted from
        // the start of the set (its length field included).
        const uint64_t tuple = uint64_t{2} * asize;
        const uint64_t used = set.pos + (offset_size == 8 ? 12 : 4);
        skip(set, (tuple - used % tuple) % tuple);
        while (!at_end(set)) {
            const uint64_t start = read_uint(set, asize);
            const uint64_t size = read_uint(set, asize);
            if (set.error || (start == 0 && size == 0))
                break;
            if (take(start, size, unit))
                return true;
        }
    }
    return false;
}

} // namespace

void build_aranges_index(const DwarfSections& s, ArangesIndex& index)
{
    if (index.built)
        return;
    index.built = true;
    index.section = s.aranges.data();
    // The tuples counted first, so that a section of too many takes no
    // block at all.
    uint64_t count = 0;
    each_tuple(s, [&](uint64_t, uint64_t size, uint64_t) {
        count += size != 0 ? 1 : 0;
        return count > kMaxArangeTuples;
    });
    if (count <= kMaxArangeTuples && !work_ran_out()) {
        index.tuples = static_cast<ArangeTuple*>(reader_alloc((count + 1) * sizeof(ArangeTuple)));
        index.reach = static_cast<uint64_t*>(reader_alloc((count + 1) * sizeof(uint64_t)));
    }
    if (index.tuples != nullptr && index.reach != nullptr)
        each_tuple(s, [&](uint64_t start, uint64_t size, uint64_t unit) {
            if (size == 0)
                return false; // holds nothing
            index.tuples[index.count] = ArangeTuple{start, size, index.count, unit};
            return ++index.count == count;
        });
    // A sort step a unit.
    uint64_t steps = 1;
    for (uint64_t n = index.count; n > 1; n /= 2)
        steps += index.count;
    if (index.tuples == nullptr || index.reach == nullptr || index.count != count || work_ran_out() ||
        !charge_work(steps)) {
        clear_aranges_index(index);
        index.built = true;
        return;
    }
    std::sort(index.tuples, index.tuples + index.count, [](const ArangeTuple& a, const ArangeTuple& b) {
        return a.start != b.start ? a.start < b.start : a.order < b.order;
    });
    for (uint64_t i = 0; i < index.count; ++i) {
        const ArangeTuple& t = index.tuples[i];
        const uint64_t end = t.size > UINT64_MAX - t.start ? UINT64_MAX : t.start + t.size;
        index.reach[i] = i == 0 || end > index.reach[i - 1] ? end : index.reach[i - 1];
    }
    index.usable = true;
}

void clear_aranges_index(ArangesIndex& index)
{
    reader_free(index.tuples);
    reader_free(index.reach);
    index = ArangesIndex{};
}

bool find_aranges_unit(const DwarfSections& s, uint64_t addr, uint64_t& unit_offset, const ArangesIndex* index)
{
    if (index == nullptr || !index->usable || index->section != s.aranges.data())
        return each_tuple(s, [&](uint64_t start, uint64_t size, uint64_t unit) {
            if (addr >= start && addr - start < size) {
                unit_offset = unit;
                return true;
            }
            return false;
        });
    // The tuples starting at or below the address, from the last one down
    // while some of them still reaches past it: of those that hold it, the
    // first in the section.
    uint64_t low = 0;
    uint64_t high = index->count;
    while (low < high && charge_work(1)) {
        const uint64_t mid = low + (high - low) / 2;
        if (index->tuples[mid].start <= addr)
            low = mid + 1;
        else
            high = mid;
    }
    bool found = false;
    uint64_t first = UINT64_MAX;
    for (uint64_t i = low; i > 0 && (index->reach[i - 1] > addr || index->reach[i - 1] == UINT64_MAX) && charge_work(1);
         --i) {
        const ArangeTuple& t = index->tuples[i - 1];
        if (addr - t.start < t.size && t.order < first) {
            first = t.order;
            unit_offset = t.unit;
            found = true;
        }
    }
    return found && !work_ran_out();
}

} // namespace rtl
