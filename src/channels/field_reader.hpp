#pragma once
// Fields of typed or stored text, taken from the InputSource: numbers and
// strings separated by commas, blanks or line ends.

#include <cstdint>
#include <string>

namespace cncsend {

constexpr int kIntFieldCapacity = 67;
constexpr int kStringFieldCapacity = 4096;

struct Field {
    std::string text;
    bool floating;  // convert the text as a floating-point number
};

// What a field is read as: a number's field ends at a blank and turns a
// D/d exponent into E/e; a string's keeps blanks and D/d as they are.
enum class FieldKind { Number, String };

// The next field of the source, at most capacity bytes.
Field next_field(int capacity, FieldKind kind);

// Both always give 0; a missing field reads as 0 or the empty string.
int read_int_field(std::int32_t& value);
int read_string_field(std::string& text);

}  // namespace cncsend
