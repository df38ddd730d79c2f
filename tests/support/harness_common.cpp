// The parts of the harness that start no process: paths, source lines, the
// patterns of the report lines, line ends.
#include "harness.h"
#include "harness_paths.h"

#include <cstdio>

namespace harness {

// In the kit CONSOLE_BIN_DIR is a std::string expression; wrapping it in std::string lets the same
// line also take a plain literal from the compiler's command line.
std::string program(const char* name) { return std::string(CONSOLE_BIN_DIR) + "/" + name + CONSOLE_PROGRAM_SUFFIX; }

std::string build_file(const char* relative) { return std::string(CONSOLE_BUILD_DIR) + "/" + relative; }

std::string build_program(const char* dir, const char* name)
{
    return std::string(CONSOLE_BUILD_DIR) + "/" + dir + "/" + name + CONSOLE_PROGRAM_SUFFIX;
}

// Returns 0 both for a file that cannot be opened and for a text that is not found; the search
// stops at the first match.
int source_line(const char* file, std::string_view text)
{
    const std::string path = std::string(CONSOLE_SOURCE_DIR) + "/" + file;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;
    char buf[4096];
    int number = 0;
    int found = 0;
    // One fgets takes at most 4095 characters, so the count is a line number only while the lines
    // are shorter than that.
    while (found == 0 && std::fgets(buf, sizeof buf, f) != nullptr) {
        ++number;
        if (std::string_view(buf).find(text) != std::string_view::npos)
            found = number;
    }
    std::fclose(f);
    return found;
}

std::string backtrace_line_pattern(const char* routine, const char* file, std::string_view statement)
{
    return "  \\$[0-9A-F]{16}  " + std::string(routine) + ",  line " + std::to_string(source_line(file, statement)) +
           " of " + file + "\r\n";
}

std::string crlf(std::string_view text)
{
    std::string s;
    for (char c : text) {
        // Every "\n" gets its own "\r": "a\nb" becomes "a\r\nb", and a "\r\n" already there would
        // become "\r\r\n".
        if (c == '\n')
            s += '\r';
        s += c;
    }
    return s;
}

std::string without_allocation_warnings(std::string_view err)
{
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // The end lies past the newline, so a dropped line takes its line end with it. A last line
        // without one runs to the end of the text.
        end = end == std::string_view::npos ? err.size() : end + 1;
        const std::string_view line = err.substr(start, end - start);
        const bool warning = line.rfind("==", 0) == 0 &&
                             line.find("==WARNING: AddressSanitizer failed to allocate ") != std::string_view::npos;
        if (!warning)
            kept.append(line);
        start = end;
    }
    return kept;
}

} // namespace harness
