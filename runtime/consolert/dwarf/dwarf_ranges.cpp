// Range lists of both kinds, read entry by entry against the allowance of
// the lookup.
#include <consolert/dwarf/dwarf_ranges.h>

namespace rtl {

namespace {

// The kind byte that opens each entry decides how its operands are read. Kinds 1 and 5 only move
// the base that later offset pairs are added to, kind 0 ends the list, and the others each give
// one range to test. An unknown kind ends the reading, as the length of its operands cannot be
// told.
enum : uint8_t {
    DW_RLE_end_of_list = 0,
    DW_RLE_base_addressx = 1,
    DW_RLE_startx_endx = 2,
    DW_RLE_startx_length = 3,
    DW_RLE_offset_pair = 4,
    DW_RLE_base_address = 5,
    DW_RLE_start_end = 6,
    DW_RLE_start_length = 7,
};

// The bytes of a range list made sure of before each entry is read: its
// kind and two addresses, or two LEB128 numbers (ten bytes each at most
// when not overlong), with room to spare.
inline constexpr uint64_t kMaxRangeEntry = 64;

// Charges one entry. The mark is set only when a further entry is wanted with none left, so a
// lookup that uses its allowance exactly still counts as finished.
bool take_entry(RangeAllowance& allowance)
{
    if (allowance.left == 0) {
        allowance.ran_out = true;
        return false;
    }
    --allowance.left;
    return true;
}

// For the range 0x100 to 0x110, strict refuses both ends, before takes 0x110 but not 0x100, and
// inclusive takes both.
bool inside(Bounds bounds, uint64_t low, uint64_t high, uint64_t addr)
{
    switch (bounds) {
    case Bounds::strict: return low < addr && addr < high;
    case Bounds::before: return low < addr && addr <= high;
    case Bounds::inclusive: break;
    }
    return low <= addr && addr <= high;
}

// DWARF 5 range lists (.debug_rnglists).
bool rnglist_holds(const DwarfSections& s, const InfoUnit& u, const AttrValue& v, uint64_t addr, Bounds bounds,
                   RangeAllowance& allowance)
{
    uint64_t offset = 0;
    if (v.kind == ValueKind::rnglist_index) {
        ByteReader table = make_reader(s.rnglists);
        // Dividing first keeps the sum below from wrapping round to a place near the section's
        // start.
        if (v.u > (UINT64_MAX - u.rnglists_base) / u.ctx.offset_size)
            return false;
        // The slot and the offset stored in it both count from the unit's base: with base 0x0c,
        // index 2 and 4-byte offsets, the slot is at 0x14, and a stored 0x20 puts the list at
        // 0x2c.
        seek(table, u.rnglists_base + v.u * u.ctx.offset_size);
        touch(s, Part::rnglists, table.pos, u.ctx.offset_size);
        offset = u.rnglists_base + read_offset(table, u.ctx.offset_size);
        if (table.error)
            return false;
    } else if (is_offset(v)) {
        offset = v.u;
    } else {
        return false;
    }
    ByteReader r = make_reader(s.rnglists);
    seek(r, offset);
    const uint8_t asize = u.ctx.address_size;
    uint64_t base = u.base_address;
    const auto indexed = [&](uint64_t index, uint64_t& out) {
        AttrValue x;
        x.kind = ValueKind::addr_index;
        x.u = index;
        return resolve_address(x, u.ctx, s, out);
    };
    // The allowance comes last, so an entry whose bytes cannot be had is not charged.
    while (!at_end(r) && touch(s, Part::rnglists, r.pos, kMaxRangeEntry) && take_entry(allowance)) {
        uint64_t low = 0;
        uint64_t high = 0;
        bool have = false;
        switch (read_u8(r)) {
        case DW_RLE_end_of_list: return false;
        case DW_RLE_base_addressx:
            // Without its base, every later offset pair would be tested at a wrong address, so the
            // list is given up.
            if (!indexed(read_uleb(r), base))
                return false;
            break;
        case DW_RLE_startx_endx: {
            const uint64_t a = read_uleb(r);
            const uint64_t b = read_uleb(r);
            // Both indexes are read before either is resolved, which leaves the cursor at the next
            // entry: a failed one loses this range only.
            have = indexed(a, low) && indexed(b, high);
            break;
        }
        case DW_RLE_startx_length: {
            const uint64_t a = read_uleb(r);
            const uint64_t length = read_uleb(r);
            have = indexed(a, low);
            high = low + length;
            break;
        }
        case DW_RLE_offset_pair:
            low = base + read_uleb(r);
            high = base + read_uleb(r);
            have = true;
            break;
        case DW_RLE_base_address: base = read_uint(r, asize); break;
        case DW_RLE_start_end:
            low = read_uint(r, asize);
            high = read_uint(r, asize);
            have = true;
            break;
        case DW_RLE_start_length:
            low = read_uint(r, asize);
            high = low + read_uleb(r);
            have = true;
            break;
        default: return false;
        }
        // An entry cut off by the section's end has values that mean nothing and is not tested.
        if (have && !r.error && inside(bounds, low, high, addr))
            return true;
    }
    return false;
}

// DWARF 2-4 range lists (.debug_ranges).
bool ranges_hold(const DwarfSections& s, const InfoUnit& u, const AttrValue& v, uint64_t addr, Bounds bounds,
                 RangeAllowance& allowance)
{
    if (!is_offset(v))
        return false;
    ByteReader r = make_reader(s.ranges);
    seek(r, v.u);
    const uint8_t asize = u.ctx.address_size;
    // All ones in the unit's address size, 0xffffffff for 4 bytes. Eight bytes need their own
    // case, since a shift by 64 is undefined.
    const uint64_t largest = asize == 8 ? UINT64_MAX : (uint64_t{1} << (8 * asize)) - 1;
    uint64_t base = u.base_address;
    while (!at_end(r) && touch(s, Part::ranges, r.pos, 2 * uint64_t{asize}) && take_entry(allowance)) {
        const uint64_t low = read_uint(r, asize);
        const uint64_t high = read_uint(r, asize);
        if (r.error || (low == 0 && high == 0))
            return false;
        // A low value of all ones marks a new base, not a range: after (0xffffffff, 0x2000), the
        // pair (0x10, 0x30) means 0x2010 to 0x2030.
        if (low == largest)
            base = high;
        else if (inside(bounds, base + low, base + high, addr))
            return true;
    }
    return false;
}

} // namespace

bool covers(const DwarfSections& s, const InfoUnit& u, const DieInfo& d, uint64_t addr, RangeAllowance& allowance,
            Bounds bounds)
{
    uint64_t low = 0;
    // A unit entry may have a low address (the base of its ranges) and
    // ranges, without a high address.
    if (d.high_pc.kind != ValueKind::none && resolve_address(d.low_pc, u.ctx, s, low)) {
        uint64_t high = 0;
        // A constant is a length: low 0x1000 with 0x40 ends at 0x1040.
        if (d.high_pc.kind == ValueKind::constant)
            high = low + d.high_pc.u;
        else if (!resolve_address(d.high_pc, u.ctx, s, high))
            return false;
        return inside(bounds, low, high, addr);
    }
    if (d.ranges.kind == ValueKind::none)
        return false;
    // The version picks the section, as the same attribute leads to differently encoded lists.
    return u.ctx.version >= 5 ? rnglist_holds(s, u, d.ranges, addr, bounds, allowance)
                              : ranges_hold(s, u, d.ranges, addr, bounds, allowance);
}

} // namespace rtl
