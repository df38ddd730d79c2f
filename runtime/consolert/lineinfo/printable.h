// Names from the debug sections as a report line may carry them.
#pragma once

#include <string_view>

#include <consolert/base/shortstring.h>

namespace rtl {

// Appends `text` with every control byte (below 0x20, and 0x7F) written as
// '?': a name read from a damaged or hostile file can neither end a report
// line early nor forge one.
inline void append_printable(ShortString& s, std::string_view text)
{
    const uint8_t start = s.length;
    append(s, text);
    for (int i = start; i < s.length; ++i) {
        const auto c = static_cast<unsigned char>(s.chars[i]);
        if (c < 0x20 || c == 0x7F)
            s.chars[i] = '?';
    }
}

inline void assign_printable(ShortString& s, std::string_view text)
{
    s.length = 0;
    append_printable(s, text);
}

} // namespace rtl
