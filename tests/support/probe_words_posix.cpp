// The words as the runtime's entry received them from the C start-up (the
// main routine's arguments that the probes' main routines do not take), so
// that every POSIX system has them without a /proc of its own.
#include <unistd.h>

#include <consolert/platform/processor.h>

#include "probe_words.h"

namespace probe {

std::vector<std::string> words()
{
    std::vector<std::string> found;
    for (int i = 1; i < rtl_main_argc && rtl_main_argv != nullptr; ++i)
        found.emplace_back(rtl_main_argv[i]);
    return found;
}

std::string first_word()
{
    const std::vector<std::string> w = words();
    return w.empty() ? std::string() : w.front();
}

void write_stdout(const char* bytes, unsigned long count) { [[maybe_unused]] ssize_t n = ::write(1, bytes, count); }

} // namespace probe
