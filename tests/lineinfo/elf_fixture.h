// Reading and writing whole files, and finding a section of an ELF64 file,
// for the tests that build damaged or relocated debug files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lineinfo_test {

using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
T get(const Bytes& b, size_t offset)
{
    T v{};
    if (offset <= b.size() && sizeof v <= b.size() - offset)
        std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Where a section lies in an ELF64 file, where its name is kept, and where
// its header is.
struct SectionPlace {
    size_t offset = 0;
    size_t size = 0;
    size_t name_at = 0;
    size_t header = 0;
};

inline bool locate(const Bytes& elf, const std::string& name, SectionPlace& out)
{
    const auto shoff = get<uint64_t>(elf, 40);
    const auto shnum = get<uint16_t>(elf, 60);
    const auto shstrndx = get<uint16_t>(elf, 62);
    const size_t names = get<uint64_t>(elf, shoff + 64 * shstrndx + 24);
    for (size_t i = 0; i < shnum; ++i) {
        const size_t h = shoff + 64 * i;
        const size_t name_at = names + get<uint32_t>(elf, h);
        if (name_at < elf.size() && name == reinterpret_cast<const char*>(elf.data() + name_at)) {
            out = {get<uint64_t>(elf, h + 24), get<uint64_t>(elf, h + 32), name_at, h};
            return true;
        }
    }
    return false;
}

// The file name a .gnu_debuglink section records; empty when there is none.
// The bytes in lowercase hexadecimal, as build-id file names spell them.
inline std::string hex(const Bytes& b)
{
    std::string s;
    char pair[3];
    for (const uint8_t byte : b) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        s += pair;
    }
    return s;
}

inline std::string debuglink_name(const std::string& path)
{
    const Bytes elf = read_bytes(path);
    SectionPlace p;
    if (elf.size() < 64 || !locate(elf, ".gnu_debuglink", p) || p.offset + p.size > elf.size())
        return {};
    return std::string(reinterpret_cast<const char*>(elf.data() + p.offset));
}

} // namespace lineinfo_test
