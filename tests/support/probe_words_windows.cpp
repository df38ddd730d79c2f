// The words as the C runtime's start-up split the command line.
#include <cstdlib>
#include <windows.h>

#include "probe_words.h"

namespace probe {

std::vector<std::string> words()
{
    std::vector<std::string> found;
    for (int i = 1; i < __argc; ++i)
        found.emplace_back(__argv[i]);
    return found;
}

std::string first_word()
{
    const std::vector<std::string> w = words();
    return w.empty() ? std::string() : w.front();
}

void write_stdout(const char* bytes, unsigned long count)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count, &written, nullptr);
}

} // namespace probe
