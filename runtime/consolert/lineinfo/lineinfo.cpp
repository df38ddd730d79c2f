// The line-information reader: GetLineInfo with its cache and its open
// debug files, and the full backtrace line.
//
// The small debug sections are read into memory when the file is opened,
// .debug_line, .debug_info and .debug_str by parts as the lookups touch
// them (section_parts.h). A failing read while opening counts as a file that
// could not be opened, and one during a lookup fails that lookup, so the
// lines are then address-only; the report being written goes on with the
// code of its own stop. So does a lookup made short of memory, of stack or of work: nothing
// here throws, and what cannot be had is done without (the cache) or makes
// the line address-only, never half a line.
#include <consolert/lineinfo/lineinfo.h>

#include <cstdlib>
#include <cstring>

#include <consolert/base/decimal.h>
#include <consolert/dwarf/dwarf_lookup.h>
#include <consolert/dwarf/printable.h>
#include <consolert/lineinfo/debug_file.h>
#include <consolert/lineinfo/lineinfo_detail.h>
#include <consolert/platform/platform.h>
#include <consolert/reader/work_budget.h>

namespace rtl {

namespace {

// Each debug file stays open from one lookup to the next: a report of 16
// lines opens each image's file once.
inline constexpr bool AllowReuseOfLineInfoData = true;

inline constexpr uint32_t kCacheSize = 2039;

// The stack a lookup may take, with room to spare: below it the line shows
// its address alone rather than have the lookup overrun the stack and turn
// the report into a fault's.
inline constexpr uint64_t kLookupStack = uint64_t{16} << 10;

struct CacheEntry {
    bool valid;
    CodeAddress addr;
    ShortString func;
    ShortString source;
    int32_t line;
    uint8_t callers; // levels inlined at the address, beyond the first
};

// The debug files of the images a report has met, each with the outcome of
// its opening: a report whose frames alternate between the program and the
// libraries it calls (a callback from qsort, bsearch, a library's own
// routine) finds each image's file open, or known to be unusable, and opens
// none twice. A report names at most 17 addresses, so a few images; the
// longest unused is closed when a new one finds no free place.
inline constexpr int kOpenFiles = 8;

struct OpenFile {
    bool tried = false;  // a debug file was opened (or tried) for `path`
    bool opened = false; // and it succeeded
    ShortString path{};
    DebugFile file;
    uint64_t last_use = 0;
};

struct LineInfoState {
    OpenFile files[kOpenFiles];
    uint64_t uses = 0;
    uint32_t open_count = 0;
};

// The cache takes about a megabyte: it is allocated after the first lookup,
// so that a program that never writes a report never asks for it, and a
// report made short of memory gives the debug file's sections the memory
// first.
CacheEntry* cache = nullptr;
bool cache_unavailable = false;
LineInfoState state;

// The inlined levels of the address looked up last: a report asks for them
// right after that address's first line.
struct LastCallers {
    bool valid = false;
    CodeAddress addr = 0;
    InlineCallers callers;
};
LastCallers last;

CacheEntry* cache_entry(CodeAddress addr, bool allocate)
{
    if (cache == nullptr && allocate && !cache_unavailable) {
        cache = static_cast<CacheEntry*>(std::calloc(kCacheSize, sizeof(CacheEntry)));
        cache_unavailable = cache == nullptr;
    }
    return cache != nullptr ? &cache[addr % kCacheSize] : nullptr;
}

void forget_file(OpenFile& f)
{
    close_debug_file(f.file);
    f.tried = false;
    f.opened = false;
    f.path.length = 0;
}

void forget_files()
{
    for (OpenFile& f : state.files)
        forget_file(f);
}

// The place of `path`'s debug file: the one that holds it, else a free one,
// else the one unused the longest, emptied.
OpenFile& place_of(const ShortString& path, bool& known)
{
    OpenFile* free = nullptr;
    OpenFile* oldest = &state.files[0];
    for (OpenFile& f : state.files) {
        if (f.tried && f.path.view() == path.view()) {
            known = true;
            return f;
        }
        if (!f.tried && free == nullptr)
            free = &f;
        if (f.last_use < oldest->last_use)
            oldest = &f;
    }
    known = false;
    OpenFile& f = free != nullptr ? *free : *oldest;
    forget_file(f);
    return f;
}

// The debug file of the image at `path`, opened at its first use in the
// report; nullptr when it is not usable. Only the program's own executable
// has its separate debug file looked for: a library's lines come from its
// own file, which for the system's libraries holds no debug sections, so
// that their lines show addresses alone (and whatever their debug links
// name is never opened).
const DebugFile* use_debug_file(const ShortString& path, bool is_program, const uint8_t* running_id,
                                uint32_t running_id_size)
{
    bool known = false;
    OpenFile& f = place_of(path, known);
    f.last_use = ++state.uses;
    if (known)
        return f.opened ? &f.file : nullptr;
    char cpath[kShortStringCapacity + 1];
    std::memcpy(cpath, path.chars, path.length);
    cpath[path.length] = '\0';
    f.path = path;
    f.tried = true;
    DebugDirs dirs;
    default_debug_dirs(path.view(), dirs);
    // The program's own file is read through the name that opens the
    // running file itself, where the system has one; its path still gives
    // the places of its separate debug file.
    const char* image_file = is_program ? platform::program_file() : nullptr;
    f.opened = open_debug_file(cpath, dirs, is_program, f.file, running_id, running_id_size, image_file);
    ++state.open_count;
    return f.opened ? &f.file : nullptr;
}

void append_decimal(ShortString& s, int32_t value)
{
    char buf[kDecimalTextSize];
    append(s, format_signed(value, buf));
}

// One lookup past the cache, as it runs on the reports' stack.
struct Lookup {
    CodeAddress addr;
    ShortString& func;
    ShortString& source;
    int32_t& line;
    bool found = false;
};

bool look_up(CodeAddress addr, ShortString& func, ShortString& source, int32_t& line)
{
    if (work_ran_out() || platform::stack_room() < kLookupStack)
        return false;
    ShortString path{};
    uint64_t bias = 0;
    bool is_program = false;
    if (!platform::find_image(addr, path, bias, is_program))
        return false;
    uint8_t running_id[kMaxBuildIdSize];
    const uint32_t running_id_size = platform::running_build_id(addr, running_id, kMaxBuildIdSize);
    const DebugFile* file = use_debug_file(path, is_program, running_id, running_id_size);
    if (file == nullptr)
        return false;
    if (dwarf_lookup(file->sections, *file->tables, addr - bias, func, source, line, &last.callers) ==
        LookupOutcome::failed)
        return false;
    last.valid = true;
    last.addr = addr;
    const auto callers = static_cast<uint8_t>(last.callers.count);
    if (CacheEntry* entry = cache_entry(addr, true))
        *entry = CacheEntry{true, addr, func, source, line, callers};
    if (!AllowReuseOfLineInfoData)
        forget_files();
    return true;
}

void run_lookup(void* context)
{
    Lookup& l = *static_cast<Lookup*>(context);
    l.found = look_up(l.addr, l.func, l.source, l.line);
}

} // namespace

bool GetLineInfo(CodeAddress addr, ShortString& func, ShortString& source, int32_t& line) noexcept
{
    func.length = 0;
    source.length = 0;
    line = 0;
    const CacheEntry* cached = cache_entry(addr, false);
    if (cached != nullptr && cached->valid && cached->addr == addr) {
        func = cached->func;
        source = cached->source;
        line = cached->line;
        return true;
    }
    // The lookup, the C library and the dynamic loader behind it take their
    // stack from the reports' own, not from what the stop left.
    last.valid = false;
    Lookup lookup{addr, func, source, line};
    platform::run_on_report_stack(run_lookup, &lookup);
    if (!last.valid) {
        // A lookup that found nothing (an image without debug information,
        // a file that cannot be read) knows of no inlined levels either: the
        // report's question for them costs no second lookup.
        last.callers.count = 0;
        last.addr = addr;
        last.valid = true;
    }
    return lookup.found;
}

namespace {

// The inlined levels of `addr`: those of the last lookup when it was of this
// address, none when the cache knows the address has none, a lookup's
// otherwise.
const InlineCallers* callers_of(CodeAddress addr)
{
    if (last.valid && last.addr == addr)
        return &last.callers;
    const CacheEntry* cached = cache_entry(addr, false);
    if (cached != nullptr && cached->valid && cached->addr == addr && cached->callers == 0)
        return nullptr;
    ShortString func{};
    ShortString source{};
    int32_t line = 0;
    last.valid = false;
    Lookup lookup{addr, func, source, line};
    platform::run_on_report_stack(run_lookup, &lookup);
    return lookup.found && last.valid && last.addr == addr ? &last.callers : nullptr;
}

} // namespace

ShortString format_backtrace_line(CodeAddress addr, bool looked_up, const ShortString& func, const ShortString& source,
                                  int32_t line)
{
    ShortString s{};
    assign(s, "  ");
    append_hex16(s, addr);
    if (!looked_up)
        return s;
    const bool have_func = func.length != 0;
    const bool have_source = source.length != 0;
    if (have_func) {
        append(s, "  ");
        append_printable(s, func.view());
    }
    if (have_func && have_source)
        append(s, ", ");
    if (have_source && line != 0) {
        append(s, " line ");
        append_decimal(s, line);
    }
    if (have_source) {
        append(s, " of ");
        append_printable(s, source.view());
    }
    return s;
}

namespace {

// A line made while another is being made (a stop raised inside the lookup)
// shows the address alone and does not enter the lookup again.
bool in_lookup = false;

} // namespace

ShortString DwarfBacktraceStr(CodeAddress addr) noexcept
{
    ShortString func{};
    ShortString source{};
    int32_t line = 0;
    if (in_lookup)
        return format_backtrace_line(addr, false, func, source, line);
    in_lookup = true;
    const bool looked_up = GetLineInfo(addr, func, source, line);
    in_lookup = false;
    return format_backtrace_line(addr, looked_up, func, source, line);
}

bool DwarfBacktraceCallerStr(CodeAddress addr, int level, ShortString& text) noexcept
{
    if (in_lookup || level < 1)
        return false;
    in_lookup = true;
    const InlineCallers* callers = callers_of(addr);
    in_lookup = false;
    if (callers == nullptr || level > callers->count)
        return false;
    const CallerLine& caller = callers->levels[level - 1];
    text = format_backtrace_line(addr, true, caller.func, caller.source, caller.line);
    return true;
}

void lineinfo_init() noexcept
{
    forget_files();
    last.valid = false;
    begin_work_budget();
}

// The debug file is closed and its memory freed on the reports' stack too:
// a stop deep in the stack leaves little room for the C library's calls.
void lineinfo_finalize() noexcept
{
    platform::run_on_report_stack([](void*) { forget_files(); }, nullptr);
}

bool lookup_in_file(const char* path, uint64_t file_addr, ShortString& func, ShortString& source, int32_t& line,
                    const DebugDirs* dirs, InlineCallers* callers)
{
    func.length = 0;
    source.length = 0;
    line = 0;
    DebugDirs defaults;
    if (dirs == nullptr) {
        default_debug_dirs(path, defaults);
        dirs = &defaults;
    }
    begin_work_budget();
    DebugFile file;
    if (!open_debug_file(path, *dirs, true, file))
        return false;
    const LookupOutcome outcome = dwarf_lookup(file.sections, *file.tables, file_addr, func, source, line, callers);
    close_debug_file(file);
    return outcome != LookupOutcome::failed;
}

uint32_t lineinfo_open_count() { return state.open_count; }

} // namespace rtl
