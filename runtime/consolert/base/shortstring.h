// Short string: a length byte and up to 255 bytes. Every text the programs
// write, the token buffers of the readers and a car's brand are short strings.
// The bytes are bytes: no character set is assumed anywhere.
#pragma once

#include <consolert/base/language.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace rtl {

inline constexpr int kShortStringCapacity = 255;

// A plain aggregate, so that zero-filled storage is an empty short string.
struct ShortString {
    uint8_t length;
    char chars[kShortStringCapacity];

    std::string_view view() const { return {chars, length}; }
};

// Replaces the text by `bytes`, cut to the capacity.
inline void assign(ShortString& s, std::string_view bytes)
{
    const size_t n = bytes.size() < kShortStringCapacity ? bytes.size() : kShortStringCapacity;
    std::memcpy(s.chars, bytes.data(), n);
    s.length = static_cast<uint8_t>(n);
}

// Appends `bytes`, dropping whatever does not fit.
inline void append(ShortString& s, std::string_view bytes)
{
    const size_t room = kShortStringCapacity - s.length;
    const size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(s.chars + s.length, bytes.data(), n);
    s.length = static_cast<uint8_t>(s.length + n);
}

} // namespace rtl
