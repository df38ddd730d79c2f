// What bench_realconv's passes share: the tokens of a read set, laid end to
// end, and the folding of every output into a checksum, so that no pass can
// skip work the others do.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Tokens laid end to end in one buffer, each followed by a NUL for strtod;
// the others are given the token's bounds.
struct Tokens {
    std::string bytes;
    std::vector<uint32_t> start;
    std::vector<uint32_t> length;

    void add(std::string_view t)
    {
        start.push_back(static_cast<uint32_t>(bytes.size()));
        length.push_back(static_cast<uint32_t>(t.size()));
        bytes.append(t);
        bytes.push_back('\0');
    }
    size_t size() const { return start.size(); }
    const char* data(size_t i) const { return bytes.data() + start[i]; }
};

// Folds `n` bytes at `p` (n <= 64) into `h`, eight at a time; the bytes
// after the text in its last word are masked off. The buffer behind `p` has
// room for whole words.
inline uint64_t fold_text(uint64_t h, const char* p, size_t n)
{
    h += n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = std::rotl(h, 5) + w;
    }
    if (i < n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = std::rotl(h, 5) + (w & (~uint64_t{0} >> (64 - 8 * (n - i))));
    }
    return h;
}

inline uint64_t fold_real(uint64_t h, double v, uint64_t extra)
{
    return std::rotl(h, 5) + (std::bit_cast<uint64_t>(v) ^ (extra << 56));
}

using TextPass = uint64_t (*)(const std::vector<double>&);
using ReadPass = uint64_t (*)(const Tokens&);

} // namespace bench
