#pragma once
// Letters compared without their case, the ASCII way: the names the
// program matches (COM ports, encodings, CON) are ASCII.

#include <string_view>

namespace cncsend {

bool same_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

}  // namespace cncsend
