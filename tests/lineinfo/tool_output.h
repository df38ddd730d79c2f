// Running the binutils tools the line-information tests compare against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace lineinfo_test {

// The standard output of `command`; empty when it cannot be run.
inline std::string run_command(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

struct Symbol {
    uint64_t address = 0;
    uint64_t size = 0;
};

// The address and size of the defined symbol `name` of `file`, from nm.
inline bool find_symbol(const std::string& file, const std::string& name, Symbol& out)
{
    std::istringstream lines(run_command(std::string(NM_PATH) + " -S --defined-only '" + file + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, size, type, symbol;
        if (!(fields >> address >> size >> type >> symbol) || symbol != name)
            continue;
        out.address = std::stoull(address, nullptr, 16);
        out.size = std::stoull(size, nullptr, 16);
        return true;
    }
    return false;
}

// What addr2line tells of one address.
struct Location {
    std::string function; // demangled, "??" when unknown
    std::string file;     // "??" when unknown
    int32_t line = 0;
};

// One "function" and "file:line" pair of addr2line's output.
inline Location parse_location(const std::string& function, std::string place)
{
    Location loc;
    loc.function = function;
    // "file:line" or "file:line (discriminator N)".
    const size_t blank = place.find(" (");
    if (blank != std::string::npos)
        place.resize(blank);
    const size_t colon = place.rfind(':');
    loc.file = place.substr(0, colon);
    if (colon != std::string::npos && colon + 1 < place.size() && place[colon + 1] != '?')
        loc.line = std::stoi(place.substr(colon + 1));
    return loc;
}

// `tool` -a -f -i -C (addr2line, or LLVM's) of each address of `addresses`,
// in order: for each, the routines inlined there, innermost first, then the
// one they were inlined into. It runs in the file's directory, where it
// looks for a multifile named relative to it.
inline std::vector<std::vector<Location>> addr2line_inlined(const std::string& file,
                                                            const std::vector<uint64_t>& addresses,
                                                            const std::string& tool = ADDR2LINE_PATH)
{
    const std::string dir = file.substr(0, file.rfind('/') + 1);
    std::string command =
        "cd '" + (dir.empty() ? std::string(".") : dir) + "' && " + tool + " -a -f -i -C -e '" + file + "'";
    char hex[32];
    for (const uint64_t a : addresses) {
        std::snprintf(hex, sizeof hex, " 0x%llx", static_cast<unsigned long long>(a));
        command += hex;
    }
    std::istringstream lines(run_command(command));
    std::vector<std::vector<Location>> out;
    std::string function, place;
    while (std::getline(lines, function)) {
        if (function.rfind("0x", 0) == 0) {
            out.emplace_back();
            continue;
        }
        if (out.empty() || !std::getline(lines, place))
            break;
        out.back().push_back(parse_location(function, place));
    }
    return out;
}

// addr2line -f -C of each address of `addresses`: the innermost routine.
inline std::vector<Location> addr2line(const std::string& file, const std::vector<uint64_t>& addresses)
{
    std::vector<Location> out;
    for (const std::vector<Location>& levels : addr2line_inlined(file, addresses))
        out.push_back(levels.empty() ? Location{} : levels.front());
    return out;
}

// "sample::twice(int)" -> "twice": the name a routine's own entry records.
inline std::string base_name(std::string function)
{
    const size_t paren = function.find('(');
    if (paren != std::string::npos)
        function.resize(paren);
    const size_t scope = function.rfind("::");
    if (scope != std::string::npos)
        function.erase(0, scope + 2);
    return function;
}

} // namespace lineinfo_test
