// The words from /proc/self/cmdline, NUL-separated.
#include <fcntl.h>
#include <unistd.h>

#include "probe_words.h"

namespace probe {

std::vector<std::string> words()
{
    std::string all;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    char buf[4096];
    ssize_t k;
    while (fd >= 0 && (k = read(fd, buf, sizeof buf)) > 0)
        all.append(buf, static_cast<size_t>(k));
    if (fd >= 0)
        close(fd);
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            found.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    if (!found.empty())
        found.erase(found.begin());
    return found;
}

std::string first_word()
{
    const std::vector<std::string> w = words();
    return w.empty() ? std::string() : w.front();
}

void write_stdout(const char* bytes, unsigned long count) { [[maybe_unused]] ssize_t n = ::write(1, bytes, count); }

} // namespace probe
