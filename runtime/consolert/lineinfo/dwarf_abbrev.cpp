// Decoding abbreviation sets, and the store that keeps them.
#include <consolert/lineinfo/dwarf_abbrev.h>

#include <cstdlib>

#include <consolert/lineinfo/dwarf_form.h>
#include <consolert/lineinfo/dwarf_names.h>

namespace rtl {

namespace {

// Abbreviation codes are small consecutive numbers in practice; a unit that
// uses a larger one, or an abbreviation with more attributes, is not read.
inline constexpr uint64_t kMaxAbbrevCode = 16384;
inline constexpr int kMaxAbbrevAttrs = 256;
// The memory all decoded tables of one debug file may take. The sets of a
// program's debug file take a few kilobytes each.
inline constexpr uint64_t kMaxTableBytes = uint64_t{16} << 20;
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

// One pass over the declarations of the set at `key.offset`: counts them
// (the largest code and the attributes of those kept) when `set.abbrevs` is
// null, fills the tables otherwise. A declaration that cannot be read ends
// the set; those before it are kept.
void scan_abbrevs(ByteSpan section, AbbrevSet& set, uint64_t& max_code, uint64_t& attr_forms)
{
    ByteReader a = make_reader(section);
    seek(a, set.key.offset);
    max_code = 0;
    attr_forms = 0;
    while (!at_end(a)) {
        const uint64_t code = read_uleb(a);
        if (code == 0)
            break;
        const uint64_t tag = read_uleb(a);
        const bool children = read_u8(a) != 0;
        // The filling pass keeps what the counting pass counted: a
        // declaration cut short was not.
        const bool kept =
            set.abbrevs == nullptr ? code < kMaxAbbrevCode : code < set.abbrev_count && !set.abbrevs[code].defined;
        const uint64_t first = attr_forms;
        int attrs = 0;
        bool has_range = false;
        bool has_sibling = false;
        int64_t fixed = 0;
        for (;; ++attrs) {
            const uint64_t attr = read_uleb(a);
            const uint64_t form = read_uleb(a);
            if (a.error || attrs > kMaxAbbrevAttrs || (attr == 0 && form == 0))
                break;
            const int64_t implicit = form == DW_FORM_implicit_const ? read_sleb(a) : 0;
            if (!kept)
                continue;
            has_range = has_range || attr == DW_AT_low_pc || attr == DW_AT_ranges;
            has_sibling = has_sibling || attr == DW_AT_sibling;
            const int64_t size = fixed_form_size(form, set.key.version, set.key.offset_size, set.key.address_size);
            fixed = fixed < 0 || size < 0 ? -1 : fixed + size;
            if (set.attr_forms != nullptr) {
                AttrForm& attr_form = set.attr_forms[attr_forms];
                attr_form.attr = static_cast<uint16_t>(attr < 0xFFFF ? attr : 0xFFFF);
                attr_form.form = static_cast<uint16_t>(form < 0xFFFF ? form : 0xFFFF);
                attr_form.implicit = implicit;
            }
            ++attr_forms;
        }
        if (a.error || attrs > kMaxAbbrevAttrs)
            break;
        if (!kept)
            continue;
        if (code > max_code)
            max_code = code;
        if (set.abbrevs != nullptr) {
            Abbrev& ab = set.abbrevs[code];
            ab.defined = true;
            ab.first = static_cast<uint32_t>(first);
            ab.count = static_cast<uint16_t>(attrs);
            ab.tag = tag;
            ab.children = children;
            ab.subprogram = tag == DW_TAG_subprogram && has_range;
            ab.skip_subtree = !may_hold_routines(tag);
            ab.has_sibling = has_sibling;
            ab.fixed_size = fixed;
        }
    }
}

// Decodes `set` (its key filled in): a counting pass, then a filling pass.
AbbrevFound decode(AbbrevStore& store, ByteSpan section, AbbrevSet& set)
{
    uint64_t max_code = 0;
    uint64_t attr_forms = 0;
    const uint64_t spent_before = work_budget.spent;
    scan_abbrevs(section, set, max_code, attr_forms);
    if (work_ran_out())
        return AbbrevFound::unusable;
    // The filling pass reads the same bytes again.
    if (!charge_work(work_budget.spent - spent_before))
        return AbbrevFound::unusable;
    set.abbrev_count = max_code + 1;
    const uint64_t bytes = set.abbrev_count * sizeof(Abbrev) + attr_forms * sizeof(AttrForm);
    if (bytes > kMaxTableBytes - store.table_bytes)
        return AbbrevFound::unusable;
    set.abbrevs = static_cast<Abbrev*>(std::calloc(set.abbrev_count, sizeof(Abbrev)));
    set.attr_forms = static_cast<AttrForm*>(std::malloc((attr_forms == 0 ? 1 : attr_forms) * sizeof(AttrForm)));
    if (set.abbrevs == nullptr || set.attr_forms == nullptr)
        return AbbrevFound::no_memory;
    store.table_bytes += bytes;
    // Uncharged: the counting pass paid for it.
    const WorkBudget saved = work_budget;
    work_budget.granted = UINT64_MAX;
    uint64_t again_code = 0;
    uint64_t again_attr_forms = 0;
    scan_abbrevs(section, set, again_code, again_attr_forms);
    work_budget = saved;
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
        void* grown = std::realloc(store.sets, sizeof(uintptr_t) * capacity); // an array of pointers
        if (grown == nullptr)
            return false;
        store.sets = static_cast<AbbrevSet**>(grown);
        store.capacity = capacity;
    }
    if (2 * (store.count + 1) <= store.slot_count)
        return true;
    const uint32_t slot_count = store.slot_count == 0 ? 32 : store.slot_count * 2;
    auto* slots = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * slot_count));
    if (slots == nullptr || !charge_work(store.count + slot_count)) {
        std::free(slots);
        return false;
    }
    for (uint32_t i = 0; i < slot_count; ++i)
        slots[i] = kNoSet;
    std::free(store.slots);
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
    if (!make_room(store))
        return work_ran_out() ? AbbrevFound::unusable : AbbrevFound::no_memory;
    uint32_t* slot = slot_of(store, key);
    if (slot == nullptr)
        return AbbrevFound::unusable;
    auto* block = static_cast<AbbrevSet*>(std::malloc(sizeof(AbbrevSet)));
    if (block == nullptr)
        return AbbrevFound::no_memory;
    AbbrevSet& set = *block;
    set = AbbrevSet{};
    set.key = key;
    const AbbrevFound found = decode(store, section, set);
    if (found == AbbrevFound::no_memory) {
        // Not remembered: a later lookup may find the memory.
        std::free(set.abbrevs);
        std::free(set.attr_forms);
        std::free(block);
        return found;
    }
    if (!set.usable) {
        std::free(set.abbrevs);
        std::free(set.attr_forms);
        set.abbrevs = nullptr;
        set.attr_forms = nullptr;
    }
    store.sets[store.count] = block;
    *slot = store.count++;
    out = block;
    return found;
}

const Abbrev* abbrev_of(const AbbrevSet& set, uint64_t code)
{
    if (!set.usable || code >= set.abbrev_count || !set.abbrevs[code].defined)
        return nullptr;
    return &set.abbrevs[code];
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
        std::free(store.sets[i]->abbrevs);
        std::free(store.sets[i]->attr_forms);
        std::free(store.sets[i]);
    }
    std::free(store.sets);
    std::free(store.slots);
    store = AbbrevStore{};
}

} // namespace rtl
