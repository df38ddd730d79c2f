// The fault report as a test reads it from a program's standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faults {

struct Report {
    bool found = false;
    std::string before; // standard output before the report
    int code = -1;
    uint64_t address = 0;
    std::string fault_line;               // the backtrace line of the fault address
    std::vector<std::string> frame_lines; // the lines after it, up to the empty line
    std::vector<uint64_t> frames;
    std::string after; // standard output after the empty line
};

// The first report in `out`; `found` is false when there is none, or when it
// does not end with its empty line.
Report parse_report(const std::string& out);

// A probe's own line "<label> $<16 digits>".
bool probe_value(const std::string& out, const std::string& label, uint64_t& value);

// The text symbols of an executable by address, as nm lists them
// ("ADDRESS TYPE NAME" lines, sorted by address, names demangled).
struct Symbols {
    std::vector<std::pair<uint64_t, std::string>> by_address;

    void add_nm_line(const char* line);
    uint64_t address_of(const std::string& name) const;
    // The routine that holds `address` (a link-time address).
    std::string routine_at(uint64_t address) const;
};

// Whether a demangled symbol is the routine `name`, whatever its parameters.
bool names_routine(const std::string& symbol, const std::string& name);

} // namespace faults
