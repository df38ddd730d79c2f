// The line-number programs.
//
// Within a sequence of rows the answer is the last row whose address lies
// strictly below the looked-up address, found when the first row at or above
// it is reached: a return address, the first address after a call, thus gets
// the line of the call. When the first row of a sequence is already at the
// address, the answer is the last row seen before it in the unit (line 0 and
// no file at the start of the unit).
//
// A sequence that begins above the address cannot hold it; it is passed over
// and the unit's later sequences are still examined. GCC writes the sequence
// of .text before those of other sections (main lives in .text.startup, below
// .text), so stopping at such a sequence would lose every line of main.
//
// Source names: the file table entry of the row; when its directory index is
// not 0 the include directory is put in front, joined by "/" unless it
// already ends with one. The same rule serves every version: in DWARF 2-4
// directory 0 is the unlisted compilation directory, in DWARF 5 it is entry 0
// of the table, which is again the compilation directory; either way it is
// not put in front. File indexes are 1-based before DWARF 5, 0-based in it.
#include <consolert/dwarf/dwarf_line.h>

#include <consolert/dwarf/dwarf_form.h>
#include <consolert/dwarf/printable.h>
#include <consolert/reader/reader_memory.h>

namespace rtl {

namespace {

enum : uint8_t {
    DW_LNS_copy = 1,
    DW_LNS_advance_pc = 2,
    DW_LNS_advance_line = 3,
    DW_LNS_set_file = 4,
    DW_LNS_set_column = 5,
    DW_LNS_negate_stmt = 6,
    DW_LNS_set_basic_block = 7,
    DW_LNS_const_add_pc = 8,
    DW_LNS_fixed_advance_pc = 9,
    DW_LNS_set_prologue_end = 10,
    DW_LNS_set_epilogue_begin = 11,
    DW_LNS_set_isa = 12,
};

enum : uint8_t {
    DW_LNE_end_sequence = 1,
    DW_LNE_set_address = 2,
};

enum : uint64_t {
    DW_LNCT_path = 1,
    DW_LNCT_directory_index = 2,
};

// A file index that names no entry of any table.
inline constexpr uint64_t kNoFile = UINT64_MAX;

// The header of one line-number program. Offsets are relative to the unit's
// reader, which starts right after the unit length.
struct LineHeader {
    uint16_t version = 0;
    uint8_t offset_size = 4;
    uint8_t address_size = 8;
    uint8_t min_inst_length = 1;
    int8_t line_base = 0;
    uint8_t line_range = 0;
    uint8_t opcode_base = 0;
    uint64_t opcode_lengths = 0; // standard_opcode_lengths
    uint64_t tables = 0;         // the directory table, then the file table
    uint64_t program = 0;        // the first opcode
};

struct LineRow {
    uint64_t address = 0;
    uint64_t file = kNoFile;
    uint64_t line = 0;
};

// Inlined into each of its two callers: a header read out of line lives in
// memory, and the line program's loop in find_line then loads its fields at
// every opcode (some 30,000 instructions more for a three-line report).
[[gnu::always_inline]] inline bool read_line_header(ByteReader& u, unsigned offset_size, LineHeader& h)
{
    h.offset_size = static_cast<uint8_t>(offset_size);
    h.version = read_u16(u);
    if (h.version < 2 || h.version > 5)
        return false;
    if (h.version >= 5) {
        h.address_size = read_u8(u);
        read_u8(u); // segment selector size
    }
    const uint64_t header_length = read_offset(u, offset_size);
    const uint64_t header_start = u.pos;
    h.min_inst_length = read_u8(u);
    if (h.version >= 4)
        read_u8(u); // maximum operations per instruction: 1 on every target read here
    read_u8(u);     // default_is_stmt
    h.line_base = static_cast<int8_t>(read_u8(u));
    h.line_range = read_u8(u);
    h.opcode_base = read_u8(u);
    h.opcode_lengths = u.pos;
    h.tables = h.opcode_lengths + (h.opcode_base > 0 ? h.opcode_base - 1 : 0);
    if (u.error || h.line_range == 0 || header_length > u.size - header_start)
        return false;
    h.program = header_start + header_length;
    return h.tables <= h.program;
}

// DWARF 5: one entry of a directory or file table whose entry formats start
// at the cursor. Leaves the cursor after the whole table.
struct EntryFormat {
    uint64_t content;
    uint64_t form;
};
inline constexpr int kMaxEntryFormats = 16;

bool find_v5_entry(ByteReader& u, const LineHeader& h, const DwarfSections& s, uint64_t index, std::string_view& path,
                   uint64_t& dir_index, bool& found)
{
    EntryFormat formats[kMaxEntryFormats];
    const uint8_t format_count = read_u8(u);
    if (format_count > kMaxEntryFormats)
        return false;
    for (int i = 0; i < format_count; ++i) {
        formats[i].content = read_uleb(u);
        formats[i].form = read_uleb(u);
    }
    const uint64_t count = read_uleb(u);
    FormContext ctx;
    ctx.version = 5;
    ctx.offset_size = h.offset_size;
    ctx.address_size = h.address_size;
    ctx.str_offsets_base = h.offset_size == 8 ? 16 : 8;
    found = false;
    for (uint64_t e = 0; e < count && !u.error; ++e) {
        const uint64_t entry_start = u.pos;
        AttrValue entry_path;
        uint64_t entry_dir = 0;
        for (int i = 0; i < format_count; ++i) {
            AttrValue v;
            if (!read_form_value(u, formats[i].form, 0, ctx, s, v))
                return false;
            if (formats[i].content == DW_LNCT_path)
                entry_path = v;
            else if (formats[i].content == DW_LNCT_directory_index && v.kind == ValueKind::constant)
                entry_dir = v.u;
        }
        if (e == index) {
            path = resolve_string(entry_path, ctx, s); // only the entry that answers
            dir_index = entry_dir;
            found = true;
        }
        // Entries that take no bytes are all alike; counting through them
        // could take forever.
        if (u.pos == entry_start)
            break;
    }
    return !u.error;
}

// The path and directory index of file `file`, and the path of directory
// `dir` once that is known. Returns false when the file names no entry.
bool file_entry(ByteReader u, const LineHeader& h, const DwarfSections& s, uint64_t file, std::string_view& name,
                std::string_view& dir)
{
    seek(u, h.tables);
    uint64_t dir_index = 0;
    name = {};
    dir = {};
    if (h.version >= 5) {
        const uint64_t dirs = u.pos;
        std::string_view unused;
        uint64_t unused_dir = 0;
        bool found = false;
        // Pass over the directory table to the file table.
        if (!find_v5_entry(u, h, s, UINT64_MAX, unused, unused_dir, found))
            return false;
        if (!find_v5_entry(u, h, s, file, name, dir_index, found) || !found)
            return false;
        if (dir_index != 0) {
            seek(u, dirs);
            if (!find_v5_entry(u, h, s, dir_index, dir, unused_dir, found) || !found)
                dir = {};
        }
        return true;
    }
    // DWARF 2-4: directories 1..n, then files 1..n, each list ended by an
    // empty name.
    const uint64_t dirs = u.pos;
    while (!at_end(u) && !read_cstr(u).empty()) {
    }
    bool found = false;
    for (uint64_t index = 1; !at_end(u); ++index) {
        const std::string_view entry = read_cstr(u);
        if (entry.empty())
            break;
        const uint64_t entry_dir = read_uleb(u);
        read_uleb(u); // modification time
        read_uleb(u); // length
        if (index == file && !u.error) {
            name = entry;
            dir_index = entry_dir;
            found = true;
            break;
        }
    }
    if (!found || u.error)
        return false;
    if (dir_index != 0) {
        seek(u, dirs);
        for (uint64_t index = 1; !at_end(u); ++index) {
            const std::string_view entry = read_cstr(u);
            if (entry.empty())
                break;
            if (index == dir_index) {
                dir = entry;
                break;
            }
        }
    }
    return true;
}

void set_source(ByteReader u, const LineHeader& h, const DwarfSections& s, uint64_t file, ShortString& source)
{
    source.length = 0;
    std::string_view name;
    std::string_view dir;
    if (file == kNoFile || !file_entry(u, h, s, file, name, dir)) {
        assign(source, "(Unknown file)");
        return;
    }
    if (!dir.empty()) {
        append_printable(source, dir);
        if (dir.back() != '/')
            append(source, "/");
    }
    if (!name.empty())
        append_printable(source, name);
}

// How the rows of one unit stand against the looked-up address.
struct RowSearch {
    uint64_t addr;
    LineRow prev{}; // the last row seen in the examined sequences
    bool sequence_start = true;
    bool passing_over = false; // in a sequence that begins above the address
    bool answered = false;
    uint64_t low = UINT64_MAX; // the lowest first address of the unit's sequences
    uint64_t high = 0;         // and the highest address of its rows
};

// Takes one row of the unit's table; `end` marks the end of a sequence.
void take_row(RowSearch& rs, const LineRow& row, bool end)
{
    if (rs.sequence_start && !rs.passing_over && row.address < rs.low)
        rs.low = row.address;
    if (row.address > rs.high)
        rs.high = row.address;
    if (rs.passing_over) {
        if (end) {
            rs.passing_over = false;
            rs.sequence_start = true;
        }
        return;
    }
    if (rs.sequence_start) {
        rs.sequence_start = false;
        if (row.address > rs.addr) {
            rs.passing_over = !end;
            rs.sequence_start = end;
            return;
        }
        if (row.address == rs.addr) {
            rs.answered = true;
            return;
        }
    } else if (row.address >= rs.addr) {
        rs.answered = true;
        return;
    }
    rs.prev = row;
    rs.sequence_start = end;
}

// The state machine's registers at the start of a sequence.
LineRow first_registers()
{
    LineRow reg;
    reg.file = 1;
    reg.line = 1;
    return reg;
}

// Runs the program of one unit from the cursor, its registers `reg`,
// giving each row to `take(row, end)` until it returns true. Returns true
// when it did, the cursor and `reg` then where the program goes on.
template <typename Take>
bool run_program(ByteReader& u, const LineHeader& h, LineRow& reg, Take take)
{
    const auto emit = [&](bool end) {
        const bool done = take(static_cast<const LineRow&>(reg), end);
        if (end)
            reg = first_registers();
        return done;
    };
    while (!at_end(u) && charge(u, 1)) {
        // One unit an opcode, its operands' reads charged on their own.
        const uint8_t op = u.data[u.pos++];
        if (op >= h.opcode_base) {
            const uint8_t adjusted = static_cast<uint8_t>(op - h.opcode_base);
            reg.address += static_cast<uint64_t>(adjusted / h.line_range) * h.min_inst_length;
            reg.line += static_cast<uint64_t>(static_cast<int64_t>(h.line_base) + adjusted % h.line_range);
            if (emit(false))
                return true;
            continue;
        }
        switch (op) {
        case 0: { // extended opcode
            const uint64_t length = read_uleb(u);
            ByteReader ext = sub_reader(u, length);
            if (u.error || length == 0)
                break;
            const uint8_t sub = read_u8(ext);
            if (sub == DW_LNE_end_sequence) {
                if (emit(true))
                    return true;
            } else if (sub == DW_LNE_set_address) {
                const uint64_t size = remaining(ext);
                if (size == 0 || size > 8)
                    return false;
                reg.address = read_uint(ext, static_cast<unsigned>(size));
            }
            // Other extended opcodes (define_file, set_discriminator, vendor
            // ones) change nothing that is looked at here.
            break;
        }
        case DW_LNS_copy:
            if (emit(false))
                return true;
            break;
        case DW_LNS_advance_pc: reg.address += read_uleb(u) * h.min_inst_length; break;
        case DW_LNS_advance_line: reg.line += static_cast<uint64_t>(read_sleb(u)); break;
        case DW_LNS_set_file: reg.file = read_uleb(u); break;
        case DW_LNS_const_add_pc:
            reg.address += static_cast<uint64_t>((255 - h.opcode_base) / h.line_range) * h.min_inst_length;
            break;
        case DW_LNS_fixed_advance_pc: reg.address += read_u16(u); break;
        case DW_LNS_set_column:
        case DW_LNS_set_isa: read_uleb(u); break;
        case DW_LNS_negate_stmt:
        case DW_LNS_set_basic_block:
        case DW_LNS_set_prologue_end:
        case DW_LNS_set_epilogue_begin: break;
        default: { // an opcode this reader does not know: skip its operands
            ByteReader lengths = make_reader({u.data, u.size});
            seek(lengths, h.opcode_lengths + op - 1);
            const uint8_t n = read_u8(lengths);
            for (uint8_t i = 0; i < n; ++i)
                read_uleb(u);
            break;
        }
        }
    }
    return false;
}

// The summary of unit `index`, made room for; nullptr when memory is short
// (the unit is then run each time, as without a summary).
LineUnit* unit_summary(LineUnits* units, uint64_t index)
{
    if (units == nullptr)
        return nullptr;
    if (index >= units->room) {
        uint64_t room = units->room == 0 ? 16 : units->room;
        while (room <= index)
            room *= 2;
        void* grown = reader_realloc(units->unit, room * sizeof(LineUnit));
        if (grown == nullptr)
            return nullptr;
        units->unit = static_cast<LineUnit*>(grown);
        for (uint64_t i = units->room; i < room; ++i)
            units->unit[i] = LineUnit{};
        units->room = room;
    }
    return &units->unit[index];
}

} // namespace

void clear_line_units(LineUnits& units)
{
    reader_free(units.unit);
    reader_free(units.rows);
    units = LineUnits{};
}

namespace {

enum class UnitRun : uint8_t { answered, no_answer, section_ends };

// The most rows kept of a unit: past them its rows are decoded again at
// each lookup.
inline constexpr uint64_t kMaxKeptRows = uint64_t{1} << 16;

// Keeps `row` among the rows of the unit kept in `units`; false when it
// cannot.
bool keep_row(LineUnits& units, const LineRow& row, bool end)
{
    uint64_t room = units.rows == nullptr ? 0 : reader_memory::size_of(units.rows) / sizeof(LineRowKept);
    if (units.row_count == room) {
        const uint64_t grown = room == 0 ? 256 : 2 * room;
        void* rows = grown <= kMaxKeptRows ? reader_realloc(units.rows, grown * sizeof(LineRowKept)) : nullptr;
        if (rows == nullptr)
            return false;
        units.rows = static_cast<LineRowKept*>(rows);
    }
    units.rows[units.row_count++] = LineRowKept{row.address, row.file, row.line, end};
    return true;
}

// Gives the rows of the unit at `place` (its reader `u`, its header `h`)
// to the search `rs` until it answers: first those kept in `units` from
// earlier lookups in this unit, then, where those end, the rest of the
// program decoded from where the decoding stopped, each row kept. Returns
// whether the search answered.
bool search_kept_rows(ByteReader& u, const LineHeader& h, uint64_t place, LineUnits& units, RowSearch& rs)
{
    if (!units.have_rows || units.rows_place != place) {
        units.have_rows = true;
        units.rows_place = place;
        units.row_count = 0;
        units.resume = h.program;
        const LineRow first = first_registers();
        units.registers = LineRowKept{first.address, first.file, first.line, false};
        units.decoded = false;
    }
    for (uint64_t i = 0; i < units.row_count && charge_work(1); ++i) {
        const LineRowKept& kept = units.rows[i];
        take_row(rs, LineRow{kept.address, kept.file, kept.line}, kept.end);
        if (rs.answered)
            return true;
    }
    if (units.decoded || work_ran_out())
        return false;
    seek(u, units.resume);
    bool kept = true;
    LineRow reg{units.registers.address, units.registers.file, units.registers.line};
    const bool answered = run_program(u, h, reg, [&](const LineRow& row, bool end) {
        kept = kept && keep_row(units, row, end);
        take_row(rs, row, end);
        return rs.answered;
    });
    units.registers = LineRowKept{reg.address, reg.file, reg.line, false};
    units.resume = u.pos;
    units.decoded = !answered;
    // Rows that could not all be kept are decoded again from the start.
    if (!kept)
        units.have_rows = false;
    return answered;
}

// Runs the line unit at the cursor of `section`, the unit at `place` in it,
// unless its summary shows it cannot answer.
UnitRun run_unit(const DwarfSections& s, ByteReader& section, uint64_t place, uint64_t addr, LineUnits* units,
                 ShortString& source, int32_t& line)
{
    const uint64_t start = section.pos;
    touch(s, Part::line, start, kMaxInitialLength);
    unsigned offset_size = 4;
    const uint64_t unit_length = read_initial_length(section, offset_size);
    if (section.error)
        return UnitRun::section_ends;
    touch(s, Part::line, start, section.pos - start + unit_length);
    ByteReader u = sub_reader(section, unit_length);
    if (section.error)
        return UnitRun::section_ends; // a unit that runs past the section is not read
    LineUnit* known = unit_summary(units, place);
    if (known != nullptr && known->known && (addr < known->low || addr > known->high))
        return UnitRun::no_answer; // no sequence of it can hold the address
    LineHeader h;
    if (!read_line_header(u, offset_size, h))
        return UnitRun::no_answer;
    RowSearch rs{addr};
    bool answered = false;
    if (units != nullptr) {
        answered = search_kept_rows(u, h, place, *units, rs);
    } else {
        seek(u, h.program);
        LineRow reg = first_registers();
        answered = run_program(u, h, reg, [&](const LineRow& row, bool end) {
            take_row(rs, row, end);
            return rs.answered;
        });
    }
    if (answered) {
        line = static_cast<int32_t>(static_cast<uint32_t>(rs.prev.line));
        set_source(u, h, s, rs.prev.file, source);
        return UnitRun::answered;
    }
    // Run to its end without an answer: what it holds is known now, unless
    // the budget cut it short.
    if (known != nullptr && !work_ran_out())
        *known = LineUnit{true, rs.low, rs.high};
    return UnitRun::no_answer;
}

} // namespace

bool find_line(const DwarfSections& s, uint64_t addr, ShortString& source, int32_t& line, LineUnits* units,
               const UnitIndex* index)
{
    ByteReader section = make_reader(s.line);
    if (index == nullptr || !index_serves(*index, s)) {
        for (uint64_t place = 0; !at_end(section); ++place) {
            const UnitRun run = run_unit(s, section, place, addr, units, source, line);
            if (run != UnitRun::no_answer)
                return run == UnitRun::answered;
        }
        return false;
    }
    // The same units in the same order (the index holds them up to the first
    // that runs past the section), those that cannot answer passed over
    // without a read.
    RangeAllowance ranges{kRangeEntriesPerLookup};
    for (uint64_t place = 0; place < index->line_count; ++place) {
        if (units != nullptr && place < units->room && units->unit[place].known &&
            (addr < units->unit[place].low || addr > units->unit[place].high))
            continue;
        if (!line_unit_may_answer(s, *index, place, addr, ranges))
            continue;
        seek(section, index->line_offsets[place]);
        const UnitRun run = run_unit(s, section, place, addr, units, source, line);
        if (run != UnitRun::no_answer)
            return run == UnitRun::answered;
    }
    return false;
}

bool file_source(const DwarfSections& s, uint64_t offset, uint64_t file, ShortString& source)
{
    source.length = 0;
    ByteReader section = make_reader(s.line);
    seek(section, offset);
    touch(s, Part::line, offset, kMaxInitialLength);
    unsigned offset_size = 4;
    const uint64_t unit_length = read_initial_length(section, offset_size);
    touch(s, Part::line, offset, section.pos - offset + unit_length);
    ByteReader u = sub_reader(section, unit_length);
    LineHeader h;
    if (section.error || !read_line_header(u, offset_size, h))
        return false;
    set_source(u, h, s, file, source);
    return true;
}

} // namespace rtl
