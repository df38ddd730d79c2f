// Decoding abbreviation sets, and the store that keeps them.
#include <consolert/dwarf/dwarf_abbrev.h>

#include <cstring>

#include <consolert/reader/reader_memory.h>

#include <consolert/dwarf/dwarf_form.h>
#include <consolert/dwarf/dwarf_names.h>

namespace rtl {

namespace {

// Abbreviation codes are small consecutive numbers in practice; a unit that
// uses a larger one, or an abbreviation with more attributes, is not read.
inline constexpr uint64_t kMaxAbbrevCode = 16384;
inline constexpr int kMaxAbbrevAttrs = 256;
inline constexpr uint32_t kNoSet = UINT32_MAX;

bool may_hold_routines(uint64_t tag)
{
    switch (tag) {
    case DW_TAG_compile_unit:
    case DW_TAG_partial_unit:
    case DW_TAG_skeleton_unit:
    case DW_TAG_namespace:
    case DW_TAG_module:
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
    case DW_TAG_interface_type:
    case DW_TAG_subprogram:
    case DW_TAG_lexical_block:
    case DW_TAG_inlined_subroutine: return true;
    default: return false;
    }
}

// Grows the array `p` of `room` elements of `size` bytes to hold `need`,
// by doubling, the new elements zeroed when `zeroed`. The limit's refusal makes the set
// unusable; the allocator's is a shortage of memory.
template <typename T>
AbbrevFound grow(T*& p, uint64_t& room, uint64_t need, bool zeroed)
{
    uint64_t grown = room == 0 ? 32 : room;
    while (grown < need)
        grown *= 2;
    if (!reader_memory::affordable(saturated_sum(grown * sizeof(T), 2 * reader_memory::kHeader)))
        return AbbrevFound::unusable;
    void* q = reader_realloc(p, grown * sizeof(T));
    if (q == nullptr)
        return AbbrevFound::no_memory;
    p = static_cast<T*>(q);
    if (zeroed)
        std::memset(static_cast<void*>(p + room), 0, static_cast<size_t>((grown - room) * sizeof(T)));
    room = grown;
    return AbbrevFound::set;
}

// The size that marks an attribute dropped: no form has it.
inline constexpr int32_t kDropped = -2;

// Leaves out the attributes [first, end) of one declaration marked dropped.
// Returns the new end.
uint64_t leave_out_dropped(AttrForm* forms, uint64_t first, uint64_t end)
{
    uint64_t kept = first;
    for (uint64_t i = first; i < end; ++i)
        if (forms[i].size != kDropped)
            forms[kept++] = forms[i];
    return kept;
}

// Decodes the declarations of the set at `set.key.offset` in one pass,
// into tables that grow as they are met. A declaration that cannot be read
// ends the set; those before it are kept. Of two declarations of one code
// the first counts.
AbbrevFound decode(ByteSpan section, AbbrevSet& set)
{
    ByteReader a = make_reader(section);
    seek(a, set.key.offset);
    uint64_t form_room = 0;
    uint64_t forms = 0;
    while (!at_end(a)) {
        const uint64_t code = read_uleb(a);
        if (code == 0)
            break;
        const uint64_t tag = read_uleb(a);
        const bool children = read_u8(a) != 0;
        const bool kept = code < kMaxAbbrevCode && !(code < set.abbrev_count && set.abbrevs[code].defined);
        if (kept && code >= set.abbrev_count) {
            const AbbrevFound grown = grow(set.abbrevs, set.abbrev_count, code + 1, true);
            if (grown != AbbrevFound::set)
                return grown;
        }
        const uint64_t first = forms;
        int attrs = 0;
        bool has_range = false;
        bool has_sibling = false;
        int64_t fixed = 0;
        // An attribute that holds its value in the abbreviation (no byte in
        // the entry) is kept only when a reader of the entry takes it, and
        // only the last of each name: an entry of one byte then costs a few
        // steps however many attributes its abbreviation declares.
        uint32_t constant_seen = 0; // by read_attribute_place
        uint64_t last_constant[kReadAttributes];
        bool dropped = false;
        for (;; ++attrs) {
            const uint64_t attr = read_uleb(a);
            const uint64_t form = read_uleb(a);
            if (a.error || attrs > kMaxAbbrevAttrs || (attr == 0 && form == 0))
                break;
            const int64_t implicit = form == DW_FORM_implicit_const ? read_sleb(a) : 0;
            if (!kept)
                continue;
            has_range = has_range || attr == DW_AT_low_pc || attr == DW_AT_ranges;
            const int64_t size = fixed_form_size(form, set.key.version, set.key.offset_size, set.key.address_size);
            has_sibling = has_sibling || attr == DW_AT_sibling;
            fixed = fixed < 0 || size < 0 ? -1 : fixed + size;
            if (size == 0) {
                const int place = read_attribute_place(attr);
                if (place < 0)
                    continue;
                const uint32_t bit = uint32_t{1} << place;
                if ((constant_seen & bit) != 0) {
                    set.attr_forms[last_constant[place]].size = kDropped; // overridden by this one
                    dropped = true;
                }
                constant_seen |= bit;
                last_constant[place] = forms;
            }
            if (forms == form_room) {
                const AbbrevFound grown = grow(set.attr_forms, form_room, forms + 1, false);
                if (grown != AbbrevFound::set)
                    return grown;
            }
            AttrForm& attr_form = set.attr_forms[forms++];
            attr_form.attr = static_cast<uint16_t>(attr < 0xFFFF ? attr : 0xFFFF);
            attr_form.form = static_cast<uint16_t>(form < 0xFFFF ? form : 0xFFFF);
            attr_form.size = static_cast<int32_t>(size);
            attr_form.implicit = implicit;
        }
        if (a.error || attrs > kMaxAbbrevAttrs)
            break;
        if (!kept)
            continue;
        if (dropped)
            forms = leave_out_dropped(set.attr_forms, first, forms);
        Abbrev& ab = set.abbrevs[code];
        ab.defined = true;
        ab.first = static_cast<uint32_t>(first);
        ab.count = static_cast<uint16_t>(forms - first);
        ab.tag = tag;
        ab.children = children;
        ab.subprogram = tag == DW_TAG_subprogram && has_range;
        ab.skip_subtree = !may_hold_routines(tag);
        ab.has_sibling = has_sibling;
        ab.fixed_size = fixed;
    }
    if (work_ran_out())
        return AbbrevFound::unusable;
    set.usable = true;
    return AbbrevFound::set;
}

uint64_t hash_of(const AbbrevKey& k)
{
    uint64_t h = k.offset * 0x9E3779B97F4A7C15u;
    h ^= reinterpret_cast<uintptr_t>(k.section) + 0x632BE59BD9B4E019u + (h << 6) + (h >> 2);
    h ^= (uint64_t{k.version} << 16 | uint64_t{k.offset_size} << 8 | k.address_size) * 0xC2B2AE3D27D4EB4Fu;
    return h ^ (h >> 29);
}

bool same_key(const AbbrevKey& a, const AbbrevKey& b)
{
    return a.section == b.section && a.offset == b.offset && a.version == b.version && a.offset_size == b.offset_size &&
           a.address_size == b.address_size;
}

// The slot of `key`: the one holding it, or the free one where it goes.
// Each probe is a unit of work.
uint32_t* slot_of(const AbbrevStore& store, const AbbrevKey& key)
{
    const uint32_t mask = store.slot_count - 1;
    for (uint64_t i = hash_of(key) & mask;; i = (i + 1) & mask) {
        if (!charge_work(1))
            return nullptr;
        uint32_t* slot = &store.slots[i];
        if (*slot == kNoSet || same_key(store.sets[*slot]->key, key))
            return slot;
    }
}

// Room for one more set: the array and the index grow by doubling, the
// index kept at most half full.
bool make_room(AbbrevStore& store)
{
    if (store.count == store.capacity) {
        const uint32_t capacity = store.capacity == 0 ? 16 : store.capacity * 2;
        void* grown = reader_realloc(store.sets, sizeof(uintptr_t) * capacity); // an array of pointers
        if (grown == nullptr)
            return false;
        store.sets = static_cast<AbbrevSet**>(grown);
        store.capacity = capacity;
    }
    if (2 * (store.count + 1) <= store.slot_count)
        return true;
    const uint32_t slot_count = store.slot_count == 0 ? 32 : store.slot_count * 2;
    auto* slots = static_cast<uint32_t*>(reader_alloc(sizeof(uint32_t) * slot_count));
    if (slots == nullptr || !charge_work(store.count + slot_count)) {
        reader_free(slots);
        return false;
    }
    for (uint32_t i = 0; i < slot_count; ++i)
        slots[i] = kNoSet;
    reader_free(store.slots);
    store.slots = slots;
    store.slot_count = slot_count;
    const uint32_t mask = slot_count - 1;
    for (uint32_t n = 0; n < store.count; ++n) {
        uint64_t i = hash_of(store.sets[n]->key) & mask;
        while (slots[i] != kNoSet)
            i = (i + 1) & mask;
        slots[i] = n;
    }
    return true;
}

} // namespace

AbbrevFound find_abbrev_set(AbbrevStore& store, ByteSpan section, const AbbrevKey& key, const AbbrevSet*& out)
{
    out = nullptr;
    if (store.slot_count != 0) {
        const uint32_t* slot = slot_of(store, key);
        if (slot == nullptr)
            return AbbrevFound::unusable;
        if (*slot != kNoSet) {
            out = store.sets[*slot];
            return out->usable ? AbbrevFound::set : AbbrevFound::unusable;
        }
    }
    // A set the memory limit has no room for is not read (a file of many
    // sets, each named once, is no honest file); one the allocator
    // refuses may find its memory at a later lookup.
    if (!reader_memory::affordable(sizeof(AbbrevSet) + 4 * reader_memory::kHeader + 64 * sizeof(uintptr_t)))
        return AbbrevFound::unusable;
    if (!make_room(store))
        return work_ran_out() ? AbbrevFound::unusable : AbbrevFound::no_memory;
    uint32_t* slot = slot_of(store, key);
    if (slot == nullptr)
        return AbbrevFound::unusable;
    auto* block = static_cast<AbbrevSet*>(reader_alloc(sizeof(AbbrevSet)));
    if (block == nullptr)
        return AbbrevFound::no_memory;
    AbbrevSet& set = *block;
    set = AbbrevSet{};
    set.key = key;
    const AbbrevFound found = decode(section, set);
    if (found == AbbrevFound::no_memory) {
        // Not remembered: a later lookup may find the memory.
        reader_free(set.abbrevs);
        reader_free(set.attr_forms);
        reader_free(block);
        return found;
    }
    if (!set.usable) {
        reader_free(set.abbrevs);
        reader_free(set.attr_forms);
        set.abbrevs = nullptr;
        set.attr_forms = nullptr;
    }
    store.sets[store.count] = block;
    *slot = store.count++;
    out = block;
    return found;
}

int64_t fixed_form_size(uint64_t form, uint16_t version, uint8_t offset_size, uint8_t address_size)
{
    switch (form) {
    case DW_FORM_addr: return address_size;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
    case DW_FORM_strx1:
    case DW_FORM_addrx1: return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2: return 2;
    case DW_FORM_strx3:
    case DW_FORM_addrx3: return 3;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
    case DW_FORM_ref_sup4: return 4;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8: return 8;
    case DW_FORM_data16: return 16;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_strp_alt:
    case DW_FORM_GNU_ref_alt: return offset_size;
    case DW_FORM_ref_addr: return version <= 2 ? address_size : offset_size;
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const: return 0;
    default: return -1;
    }
}

void clear_abbrev_store(AbbrevStore& store)
{
    for (uint32_t i = 0; i < store.count; ++i) {
        reader_free(store.sets[i]->abbrevs);
        reader_free(store.sets[i]->attr_forms);
        reader_free(store.sets[i]);
    }
    reader_free(store.sets);
    reader_free(store.slots);
    store = AbbrevStore{};
}

} // namespace rtl
