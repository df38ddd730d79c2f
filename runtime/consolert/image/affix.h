// Whether a name begins or ends with a given text. string_view's own
// starts_with and ends_with compare through substr, whose range check
// refers to the standard library's throwing helper in an unoptimized build:
// the reader compares the bytes themselves.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

inline bool has_prefix(std::string_view name, std::string_view prefix)
{
    return name.size() >= prefix.size() &&
           std::char_traits<char>::compare(name.data(), prefix.data(), prefix.size()) == 0;
}

inline bool has_suffix(std::string_view name, std::string_view suffix)
{
    return name.size() >= suffix.size() && std::char_traits<char>::compare(name.data() + (name.size() - suffix.size()),
                                                                           suffix.data(), suffix.size()) == 0;
}

} // namespace rtl
