// The address ranges of .debug_aranges, set by set.
#include <consolert/lineinfo/dwarf_aranges.h>

#include <consolert/lineinfo/reader_memory.h>

#include <consolert/lineinfo/dwarf_reader.h>

namespace rtl {

namespace {

// Heap sort: n log n comparisons whatever the order, without recursion or
// extra memory; each step down the heap is a unit of work.
void sift_down(uint64_t* a, uint64_t root, uint64_t n)
{
    for (;;) {
        uint64_t child = 2 * root + 1;
        if (child >= n)
            return;
        charge_work(1);
        if (child + 1 < n && a[child] < a[child + 1])
            ++child;
        if (a[root] >= a[child])
            return;
        const uint64_t x = a[root];
        a[root] = a[child];
        a[child] = x;
        root = child;
    }
}

void sort_offsets(uint64_t* a, uint64_t n)
{
    for (uint64_t i = n / 2; i > 0; --i)
        sift_down(a, i - 1, n);
    for (uint64_t end = n; end > 1; --end) {
        const uint64_t x = a[0];
        a[0] = a[end - 1];
        a[end - 1] = x;
        sift_down(a, 0, end - 1);
    }
}

void make_listed(ListedUnits& listed, const DwarfSections& s)
{
    clear_listed_units(listed);
    listed.made_for = s.aranges.data();
    listed.ready = true;
    // One pass to count the sets, one to take their units.
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t n = 0;
        ByteReader section = make_reader(s.aranges);
        while (!at_end(section)) {
            unsigned offset_size = 4;
            const uint64_t length = read_initial_length(section, offset_size);
            ByteReader set = sub_reader(section, length);
            if (section.error)
                break;
            const uint16_t version = read_u16(set);
            const uint64_t unit = read_offset(set, offset_size);
            if (set.error || version < 2 || version > 3)
                continue;
            if (pass == 1 && n < listed.count)
                listed.offsets[n] = unit;
            ++n;
        }
        if (work_ran_out())
            return;
        if (pass == 0) {
            listed.offsets = static_cast<uint64_t*>(reader_alloc(n * sizeof(uint64_t)));
            if (listed.offsets == nullptr)
                return; // not known: every unit is searched
            listed.count = n;
        }
    }
    sort_offsets(listed.offsets, listed.count);
    listed.known = !work_ran_out();
}

} // namespace

bool listed_in_aranges(ListedUnits& listed, const DwarfSections& s, uint64_t offset)
{
    if (!listed.ready || listed.made_for != s.aranges.data())
        make_listed(listed, s);
    if (!listed.known)
        return false;
    uint64_t low = 0;
    uint64_t high = listed.count;
    while (low < high) {
        charge_work(1);
        const uint64_t mid = low + (high - low) / 2;
        if (listed.offsets[mid] < offset)
            low = mid + 1;
        else
            high = mid;
    }
    return low < listed.count && listed.offsets[low] == offset;
}

void clear_listed_units(ListedUnits& listed)
{
    reader_free(listed.offsets);
    listed = ListedUnits{};
}

bool find_aranges_unit(const DwarfSections& s, uint64_t addr, uint64_t& unit_offset)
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
            if (addr >= start && addr - start < size) {
                unit_offset = unit;
                return true;
            }
        }
    }
    return false;
}

} // namespace rtl
