// Names from the debug sections as a report line may carry them.
#pragma once

#include <cstdint>
#include <string_view>

#include <consolert/base/shortstring.h>

namespace rtl {

// One sequence of UTF-8 at the start of a text: its length in bytes, and
// whether a terminal shows it as the character it is.
struct Utf8Sequence {
    uint8_t length; // 1 for a byte that begins no valid sequence
    bool printable;
};

// A code point a terminal acts on instead of showing it: the C0 and C1
// controls and DEL, and the bidirectional embeddings, overrides and
// isolates, which would reorder the rest of the line as it is shown.
constexpr bool is_control_code_point(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The sequence at the start of `text` (not empty). A sequence is valid when
// it is the shortest form of a code point up to U+10FFFF that is not a
// surrogate.
constexpr Utf8Sequence utf8_sequence(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return {1, !is_control_code_point(lead)};
    uint8_t length = 0;
    uint32_t cp = 0;
    uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
        least = 0x10000;
    } else {
        return {1, false};
    }
    if (text.size() < length)
        return {1, false};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u)
            return {1, false};
        cp = cp << 6 | (byte(i) & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {1, false};
    return {length, !is_control_code_point(cp)};
}

// Appends `text` with every control character (C0, DEL, C1, the
// bidirectional controls) and every byte that begins no valid UTF-8
// sequence written as one '?': a name read from a damaged or hostile file
// can neither end a report line early, forge one, nor send the terminal an
// escape sequence, while an accented name stays as it is. A character that
// does not fit whole leaves its room as '?', so that no line ends in half a
// character.
inline void append_printable(ShortString& s, std::string_view text)
{
    while (!text.empty() && s.length < kShortStringCapacity) {
        const Utf8Sequence seq = utf8_sequence(text);
        const size_t room = kShortStringCapacity - s.length;
        if (!seq.printable) {
            s.chars[s.length++] = '?';
        } else if (seq.length > room) {
            while (s.length < kShortStringCapacity)
                s.chars[s.length++] = '?';
        } else {
            for (size_t i = 0; i < seq.length; ++i)
                s.chars[s.length++] = text[i];
        }
        text.remove_prefix(seq.length);
    }
}

inline void assign_printable(ShortString& s, std::string_view text)
{
    s.length = 0;
    append_printable(s, text);
}

} // namespace rtl
