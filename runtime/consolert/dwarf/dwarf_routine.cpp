// The routine of a code address.
//
// The units of .debug_info are walked entry by entry; the first
// DW_TAG_subprogram whose code range holds the address strictly inside
// (low < addr < high) gives the routine. A range is DW_AT_low_pc with
// DW_AT_high_pc (an address, or with a constant form an offset from the low
// address) or, for a routine split into pieces (GCC's hot and cold parts),
// each range of DW_AT_ranges, held to the same strict test.
//
// In C++ the entry that holds the code range often has no name of its own:
// it points with DW_AT_specification or DW_AT_abstract_origin to the entry
// that has one. That chain is followed a few links at most, into the
// supplementary file (a dwz multifile) too. DW_AT_name is preferred, so
// that `main` and `Saisie` show as written in the source; a linkage name met
// on the way is used only when no entry of the chain has a name.
//
// What keeps the walk short, without changing which entry answers:
// - The unit that .debug_aranges assigns to the address is searched first,
//   every unit of .debug_info otherwise: a unit that .debug_aranges lists
//   for other addresses may still hold this one (a tuple the producer left
//   out). Of the others, a unit whose unit entry gives its code ranges
//   without the address holds no routine of the address and is passed over,
//   told by the units' index (dwarf_units.h) without opening the unit.
// - Each abbreviation set is decoded once per debug file into a table
//   (dwarf_abbrev.h): an entry's attributes are then skipped by a size known
//   in advance (or form by form), and only a subprogram that may have a code
//   range is read in full.
//
// A routine the compiler inlined shows as a DW_TAG_inlined_subroutine among
// the entries below the subprogram, nested as the calls were: the innermost
// that holds the address names the line, and each one outwards names the
// caller of the one inside it, at that one's DW_AT_call_file and
// DW_AT_call_line. Its name comes through DW_AT_abstract_origin as a
// subprogram's does.
//
// - An entry whose children cannot hold a routine with code (a type, a
//   variable, a parameter, a call site: anything but a unit, a namespace, a
//   module, a class, a structure, a union, a routine or a block) is passed
//   over with its children, by its DW_AT_sibling, where it has one.
#include <consolert/dwarf/dwarf_routine.h>

#include <new>

#include <consolert/dwarf/dwarf_aranges.h>
#include <consolert/dwarf/dwarf_entry.h>
#include <consolert/dwarf/dwarf_names.h>
#include <consolert/dwarf/dwarf_ranges.h>
#include <consolert/dwarf/printable.h>
#include <consolert/reader/reader_memory.h>

namespace rtl {

// The most subprograms kept of the unit walked last.
inline constexpr uint64_t kMaxKeptSubprograms = uint64_t{1} << 16;

// The subprograms met in the unit walked last, in the order met, and where
// its walk stopped.
struct KeptSubprograms {
    bool valid = false;
    const uint8_t* info = nullptr; // the .debug_info of the unit
    uint64_t unit = 0;             // its offset
    uint64_t* offsets = nullptr;   // of the subprograms' entries
    uint64_t count = 0;
    uint64_t room = 0;
    uint64_t resume = 0; // the entry the walk goes on with
    bool walked = false; // to the unit's end (or an entry that cannot be read)
    bool overflow = false;
};

struct RoutineTables {
    KeptSubprograms kept;
    AbbrevStore abbrevs;
    LineUnits lines; // what the line search learned of each unit
    UnitIndex units;
    ArangesIndex aranges;
};

namespace {

// Links followed from a subprogram to the entry with its name.
inline constexpr int kMaxNameLinks = 8;

// One lookup's search.
struct Search {
    RoutineTables& tables;
    RangeAllowance ranges{kRangeEntriesPerLookup};
    bool no_memory = false;
    bool too_deep = false; // more inlined levels than kMaxInlineDepth

    bool gave_up() const { return no_memory || too_deep || ranges.ran_out || work_ran_out(); }
};

// An inlined routine that holds the address: its entry, read again for its
// name, and where it was called.
struct InlinedEntry {
    uint64_t offset = 0; // of its entry in .debug_info
    uint64_t call_file = 0;
    uint32_t call_line = 0;
    int32_t depth = 0; // below the subprogram's entry
};

// The inlined routines holding the address, outermost first.
struct InlineChain {
    InlinedEntry entries[kMaxInlineDepth];
    int count = 0;
};

bool opened(Search& search, UnitOpened result)
{
    search.no_memory = search.no_memory || result == UnitOpened::no_memory;
    return result == UnitOpened::opened;
}

// Whether the unit entry `cu` says the unit may hold `addr`: it gives its
// code ranges and the address lies in one, or it gives none.
bool unit_may_hold(const DwarfSections& s, const InfoUnit& u, const DieInfo& cu, uint64_t addr,
                   RangeAllowance& allowance)
{
    const bool low_high = cu.low_pc.kind != ValueKind::none && cu.high_pc.kind != ValueKind::none;
    if (!low_high && cu.ranges.kind == ValueKind::none)
        return true;
    return covers(s, u, cu, addr, allowance, Bounds::inclusive);
}

// The unit that holds .debug_info offset `offset`, opened.
bool unit_holding(const DwarfSections& s, uint64_t offset, InfoUnit& u, Search& search)
{
    touch_all(s, Part::info);
    ByteReader section = make_reader(s.info);
    while (!at_end(section)) {
        const uint64_t start = section.pos;
        const bool ok = read_unit_header(section, u);
        if (section.pos <= start)
            return false;
        if (offset >= u.offset && offset < u.end) {
            DieInfo cu;
            ByteReader r;
            return ok && offset >= u.first_die && opened(search, open_unit(s, u, search.tables.abbrevs, cu, r));
        }
    }
    return false;
}

bool is_reference(const AttrValue& v) { return v.kind == ValueKind::reference || v.kind == ValueKind::sup_reference; }

// Follows the links of `d` (in unit `u` of `main`) to the entry that has a
// name. A link may lead into the supplementary file (a dwz multifile), whose
// own links stay within it.
void routine_name(const DwarfSections& main, DieInfo d, InfoUnit u, Search& search, ShortString& func)
{
    const DwarfSections* s = &main;
    std::string_view linkage;
    for (int link = 0;; ++link) {
        const std::string_view name = resolve_string(d.name, u.ctx, *s);
        if (!name.empty()) {
            assign_printable(func, name);
            return;
        }
        if (linkage.empty())
            linkage = resolve_string(d.linkage_name, u.ctx, *s);
        const AttrValue next = is_reference(d.abstract_origin) ? d.abstract_origin : d.declaration;
        if (link == kMaxNameLinks || !is_reference(next))
            break;
        if (next.kind == ValueKind::sup_reference) {
            if (s->sup == nullptr)
                break;
            s = s->sup;
            if (!unit_holding(*s, next.u, u, search))
                break;
        } else if (next.u < u.first_die || next.u >= u.end) {
            if (!unit_holding(*s, next.u, u, search))
                break;
        } else {
            const AbbrevFound found = unit_abbrevs(*s, u, search.tables.abbrevs);
            search.no_memory = search.no_memory || found == AbbrevFound::no_memory;
            if (found != AbbrevFound::set)
                break;
        }
        ByteReader r = unit_reader(*s, u, next.u);
        if (!read_die(r, u, *s, d) || d.null)
            break;
    }
    if (!linkage.empty())
        assign_printable(func, linkage);
}

uint64_t constant_of(const AttrValue& v) { return v.kind == ValueKind::constant ? v.u : 0; }

// Takes in `chain` the inlined routine `d`, whose entry is at `offset`,
// found at `depth` below the subprogram. Those of the chain at its depth or
// deeper lie in entries already left: a well-formed file has none.
void take_inlined(InlineChain& chain, uint64_t offset, const DieInfo& d, int depth, Search& search)
{
    while (chain.count > 0 && chain.entries[chain.count - 1].depth >= depth)
        --chain.count;
    if (chain.count == kMaxInlineDepth) {
        search.too_deep = true;
        return;
    }
    const auto call_line = static_cast<uint32_t>(constant_of(d.call_line));
    chain.entries[chain.count++] = InlinedEntry{offset, constant_of(d.call_file), call_line, depth};
}

// Walks the entries below a subprogram (the cursor after its attributes) for
// the inlined routines that hold `addr`. A damaged entry ends the walk with
// what was found before it.
void find_inlined(const DwarfSections& s, const InfoUnit& u, ByteReader& r, Search& search, uint64_t addr,
                  InlineChain& chain)
{
    DieInfo d;
    for (int depth = 1; depth > 0 && !at_end(r) && !search.gave_up();) {
        const uint64_t offset = r.pos;
        const uint64_t code = read_uleb(r);
        if (r.error)
            return;
        if (code == 0) {
            --depth;
            continue;
        }
        const Abbrev* ab = abbrev_of(*u.abbrevs, code);
        if (ab == nullptr)
            return;
        if (ab->tag == DW_TAG_inlined_subroutine) {
            if (!read_attributes(r, u, *ab, s, d))
                return;
            if (covers(s, u, d, addr, search.ranges, Bounds::before))
                take_inlined(chain, offset, d, depth, search);
            depth += ab->children ? 1 : 0;
            continue;
        }
        uint64_t sibling = 0;
        if (!skip_attributes(r, u, *ab, sibling))
            return;
        if (!ab->children)
            continue;
        if (ab->skip_subtree && sibling > r.pos && sibling < u.end)
            seek(r, sibling);
        else
            ++depth;
    }
}

// Names the routines of the address: `func` the innermost, `callers` (when
// given) those outwards, each at the call of the one inside it.
void name_levels(const DwarfSections& s, const InfoUnit& u, const DieInfo& cu, const DieInfo& subprogram,
                 const InlineChain& chain, Search& search, ShortString& func, InlineCallers* callers)
{
    const auto name_of = [&](int index, ShortString& out) {
        out.length = 0;
        if (index < 0) {
            routine_name(s, subprogram, u, search, out);
            return;
        }
        DieInfo d;
        ByteReader r = unit_reader(s, u, chain.entries[index].offset);
        if (read_die(r, u, s, d) && !d.null)
            routine_name(s, d, u, search, out);
    };
    name_of(chain.count - 1, func);
    if (callers == nullptr)
        return;
    callers->have_lines = is_offset(cu.stmt_list);
    callers->line_offset = cu.stmt_list.u;
    for (int i = chain.count - 1; i >= 0 && callers->count < kMaxInlineCallers; --i) {
        CallerLine& level = callers->levels[callers->count++];
        name_of(i - 1, level.func);
        level.source.length = 0;
        level.file = chain.entries[i].call_file;
        level.line = static_cast<int32_t>(chain.entries[i].call_line);
    }
}

// Searches unit `u` for the routine of `addr`. Returns true when a
// subprogram covers the address (its name, if any, is then in `func`).
// Answers for `addr` with the subprogram whose attributes `d` (of
// abbreviation `ab`) were just read from `r`, when it covers the address.
bool answer_with(const DwarfSections& s, const InfoUnit& u, const DieInfo& cu, const Abbrev& ab, const DieInfo& d,
                 ByteReader r, Search& search, uint64_t addr, ShortString& func, InlineCallers* callers)
{
    if (!covers(s, u, d, addr, search.ranges))
        return false;
    InlineChain chain;
    if (ab.children)
        find_inlined(s, u, r, search, addr, chain);
    name_levels(s, u, cu, d, chain, search, func, callers);
    return true;
}

// Keeps the subprogram entry at `offset` among those met in the unit kept;
// a list that cannot grow is dropped at the end of the lookup.
void keep_subprogram(KeptSubprograms& kept, uint64_t offset)
{
    if (kept.count == kept.room) {
        const uint64_t grown = kept.room == 0 ? 64 : 2 * kept.room;
        void* offsets = grown <= kMaxKeptSubprograms ? reader_realloc(kept.offsets, grown * sizeof(uint64_t)) : nullptr;
        if (offsets == nullptr) {
            kept.overflow = true;
            return;
        }
        kept.offsets = static_cast<uint64_t*>(offsets);
        kept.room = grown;
    }
    kept.offsets[kept.count++] = offset;
}

// Searches unit `u` for the routine of `addr`. Returns true when a
// subprogram covers the address (its name, if any, is then in `func`).
//
// The walk reads the entries in order, passing over the subtrees that
// cannot hold a routine; only a subprogram can answer. The subprograms met
// in the unit walked last are kept, with where the walk stopped, so that
// the report's next lookups in that unit test those first and walk on from
// there: the same subprograms in the same order, each entry read once.
bool search_unit(const DwarfSections& s, InfoUnit u, Search& search, uint64_t addr, ShortString& func,
                 InlineCallers* callers)
{
    DieInfo cu;
    ByteReader r;
    touch(s, Part::info, u.offset, u.end - u.offset);
    if (!opened(search, open_unit(s, u, search.tables.abbrevs, cu, r)) || !unit_may_hold(s, u, cu, addr, search.ranges))
        return false;
    KeptSubprograms& kept = search.tables.kept;
    if (!kept.valid || kept.info != s.info.data() || kept.unit != u.offset) {
        kept.valid = true;
        kept.info = s.info.data();
        kept.unit = u.offset;
        kept.count = 0;
        kept.resume = r.pos;
        kept.walked = false;
        kept.overflow = false;
    }
    DieInfo d;
    for (uint64_t i = 0; i < kept.count && !search.gave_up(); ++i) {
        ByteReader e = unit_reader(s, u, kept.offsets[i]);
        const Abbrev* ab = abbrev_of(*u.abbrevs, read_uleb(e));
        if (ab == nullptr || !read_attributes(e, u, *ab, s, d))
            return false; // read once before: not met again
        if (answer_with(s, u, cu, *ab, d, e, search, addr, func, callers))
            return true;
    }
    if (kept.walked || search.gave_up())
        return false;
    seek(r, kept.resume);
    bool answered = false;
    while (!at_end(r)) {
        kept.resume = r.pos;
        const uint64_t code = read_uleb(r);
        if (r.error)
            break;
        if (code == 0)
            continue; // the end of a list of children
        const Abbrev* ab = abbrev_of(*u.abbrevs, code);
        if (ab == nullptr)
            break;
        if (search.gave_up())
            return false; // walked on from this entry by the next lookup
        if (ab->subprogram) {
            if (!read_attributes(r, u, *ab, s, d))
                break;
            keep_subprogram(kept, kept.resume);
            // Its children are walked next, whether it answers or not.
            const uint64_t children = r.pos;
            answered = answer_with(s, u, cu, *ab, d, r, search, addr, func, callers);
            kept.resume = children;
            if (answered)
                break;
            continue;
        }
        uint64_t sibling = 0;
        if (!skip_attributes(r, u, *ab, sibling))
            break;
        // Only forward, within the unit: a damaged sibling cannot loop.
        if (ab->children && ab->skip_subtree && sibling > r.pos && sibling < u.end)
            seek(r, sibling);
    }
    // Walked to the end, or to an entry that cannot be read: no later
    // lookup walks further.
    kept.walked = !answered;
    if (kept.overflow)
        kept.valid = false;
    return answered;
}

} // namespace

RoutineTables* create_routine_tables() { return new (std::nothrow) RoutineTables; }

LineUnits& line_units(RoutineTables& tables) { return tables.lines; }

const UnitIndex& unit_index(const DwarfSections& s, RoutineTables& tables)
{
    build_unit_index(s, tables.units);
    return tables.units;
}

void destroy_routine_tables(RoutineTables* tables)
{
    if (tables == nullptr)
        return;
    clear_abbrev_store(tables->abbrevs);
    clear_line_units(tables->lines);
    clear_unit_index(tables->units);
    clear_aranges_index(tables->aranges);
    reader_free(tables->kept.offsets);
    delete tables;
}

RoutineSearch find_routine(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func,
                           InlineCallers* callers)
{
    func.length = 0;
    if (callers != nullptr)
        callers->count = 0;
    Search search{tables};
    const auto outcome = [&](bool found) {
        if (search.gave_up()) {
            func.length = 0;
            if (callers != nullptr)
                callers->count = 0;
            return RoutineSearch::gave_up;
        }
        return found ? RoutineSearch::found : RoutineSearch::none;
    };
    InfoUnit u;
    uint64_t first = 0;
    build_aranges_index(s, tables.aranges);
    const bool assigned = find_aranges_unit(s, addr, first, &tables.aranges);
    if (assigned) {
        ByteReader section = make_reader(s.info);
        seek(section, first);
        touch(s, Part::info, first, kMaxUnitHeader);
        if (!section.error && read_unit_header(section, u) && search_unit(s, u, search, addr, func, callers))
            return outcome(true);
    }
    const UnitIndex& index = unit_index(s, tables);
    if (index_serves(index, s)) {
        // The same units in the same order, those whose unit entry leaves
        // the address out passed over without being opened.
        for (uint64_t i = 0; i < index.unit_count && !search.gave_up(); ++i) {
            const IndexedUnit& iu = index.units[i];
            if ((assigned && iu.offset == first) || !unit_may_hold(s, iu, addr, search.ranges))
                continue;
            ByteReader section = make_reader(s.info);
            seek(section, iu.offset);
            touch(s, Part::info, iu.offset, kMaxUnitHeader);
            if (read_unit_header(section, u) && search_unit(s, u, search, addr, func, callers))
                return outcome(true);
        }
        return outcome(false);
    }
    touch_all(s, Part::info);
    ByteReader section = make_reader(s.info);
    while (!at_end(section) && !search.gave_up()) {
        const uint64_t start = section.pos;
        const bool ok = read_unit_header(section, u);
        if (section.pos <= start)
            break;
        if (!ok || (assigned && u.offset == first))
            continue;
        if (search_unit(s, u, search, addr, func, callers))
            return outcome(true);
    }
    return outcome(false);
}

} // namespace rtl
