/*
 * Compares ASCII text without regard to letter case: only a to z are folded to capitals, so every
 * other byte must match exactly.
 */
#include "platform/ascii_text.hpp"

namespace cncsend {

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
    // Strings of different lengths never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    // A text shorter than the prefix fails before any comparison.
    return text.size() >= prefix.size() &&
           same_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace cncsend
