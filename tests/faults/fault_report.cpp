/*
 * Turns a program's output into values that tests compare. Regular expressions cut out the report
 * and labelled values, while nm lines fill a table that maps names to addresses and back. Address
 * lookup needs that table in ascending order, which comes from the order of the added lines, as
 * nothing here sorts.
 */
#include "fault_report.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace faults {

namespace {

uint64_t hex(const std::string& digits) { return std::stoull(digits, nullptr, 16); }

} // namespace

Report parse_report(const std::string& out)
{
    Report r;
    static const std::regex kHead(R"(Runtime error (\d+) at \$([0-9A-F]{16})\r\n)");
    std::smatch m;
    if (!std::regex_search(out, m, kHead))
        return r;
    r.before = m.prefix();
    r.code = std::stoi(m[1]);
    r.address = hex(m[2]);
    std::string rest = m.suffix();
    static const std::regex kLine(R"(  \$([0-9A-F]{16})[^\r\n]*\r\n)");
    bool first = true;
    // The match must start at the front of rest, so the loop ends at the first line that is no
    // backtrace line.
    while (std::regex_search(rest, m, kLine, std::regex_constants::match_continuous)) {
        if (first)
            r.fault_line = m[0];
        else {
            r.frame_lines.push_back(m[0]);
            r.frames.push_back(hex(m[1]));
        }
        first = false;
        rest = m.suffix();
    }
    // Code and address are already filled here, though found stays false.
    if (first || rest.compare(0, 2, "\r\n") != 0)
        return r;
    r.after = rest.substr(2);
    r.found = true;
    return r;
}

bool probe_value(const std::string& out, const std::string& label, uint64_t& value)
{
    const std::regex line(label + R"( \$([0-9A-F]{16})\r\n)");
    std::smatch m;
    if (!std::regex_search(out, m, line))
        return false;
    value = hex(m[1]);
    return true;
}

void Symbols::add_nm_line(const char* line)
{
    char* end = nullptr;
    const uint64_t address = std::strtoull(line, &end, 16);
    // In "0000000000001140 T foo", end stops at the space, end[1] is the type and the name starts
    // at end + 3.
    if (end == line || end[0] != ' ' || std::string("tTwW").find(end[1]) == std::string::npos)
        return;
    std::string name(end + 3);
    name.erase(name.find_last_not_of("\r\n") + 1);
    by_address.emplace_back(address, name);
}

uint64_t Symbols::address_of(const std::string& name) const
{
    for (const auto& [address, n] : by_address) {
        if (n == name)
            return address;
    }
    return 0;
}

std::string Symbols::routine_at(uint64_t address) const
{
    // With entries at 0x1000 and 0x1040, 0x103F yields the first; an address below all entries
    // yields an empty name.
    auto it = std::upper_bound(by_address.begin(), by_address.end(), address,
                               [](uint64_t a, const auto& entry) { return a < entry.first; });
    return it == by_address.begin() ? std::string() : std::prev(it)->second;
}

bool names_routine(const std::string& symbol, const std::string& name)
{
    return symbol.compare(0, name.size(), name) == 0 && symbol.size() > name.size() && symbol[name.size()] == '(';
}

} // namespace faults
