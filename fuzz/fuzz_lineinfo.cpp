// The line-information reader on arbitrary debug sections.
//
// Input: the address to look up (8 bytes, little-endian), then the sections
// .debug_line, .debug_info, .debug_abbrev, .debug_aranges, .debug_str,
// .debug_line_str, .debug_str_offsets, .debug_addr, .debug_rnglists and
// .debug_ranges, each as a 4-byte length and that many bytes (a section cut
// short by the end of the input is what remains of it). Seeds made from a
// real program by fuzz/make_lineinfo_seeds.py.
//
// The reader's sources are compiled into this target, so that its code is
// instrumented for the fuzzer's coverage (the runtime library is not).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/lineinfo/dwarf_form.cpp"
#include "runtime/lineinfo/dwarf_line.cpp"
#include "runtime/lineinfo/dwarf_lookup.cpp"
#include "runtime/lineinfo/dwarf_routine.cpp"

namespace {

// Each section gets a buffer of its own, so that a read past its end is a
// read past a heap block, which the address sanitizer sees.
struct OwnedSections {
    std::vector<uint8_t> parts[10];
    rtl::DwarfSections spans;
};

void split_input(const uint8_t* data, size_t size, uint64_t& addr, OwnedSections& out)
{
    rtl::ByteReader r = rtl::make_reader({data, size});
    addr = rtl::read_u64(r);
    rtl::ByteSpan* targets[10] = {&out.spans.line,     &out.spans.info,     &out.spans.abbrev,      &out.spans.aranges,
                                  &out.spans.str,      &out.spans.line_str, &out.spans.str_offsets, &out.spans.addr,
                                  &out.spans.rnglists, &out.spans.ranges};
    for (int i = 0; i < 10; ++i) {
        const uint64_t length = rtl::read_u32(r);
        const uint64_t take = length < rtl::remaining(r) ? length : rtl::remaining(r);
        out.parts[i].assign(r.data + r.pos, r.data + r.pos + take);
        rtl::skip(r, take);
        *targets[i] = out.parts[i];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t addr = 0;
    OwnedSections sections;
    split_input(data, size, addr, sections);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    rtl::RoutineTables* tables = rtl::create_routine_tables();
    rtl::dwarf_lookup(sections.spans, *tables, addr, func, source, line);
    // Near addresses too: they take other paths through the same tables.
    rtl::dwarf_lookup(sections.spans, *tables, addr + 1, func, source, line);
    rtl::destroy_routine_tables(tables);
    return 0;
}
