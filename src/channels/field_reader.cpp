/*
 * Splits the selected input source into fields and turns them into 32-bit integers or strings.
 * Fields are separated by commas, blanks or line ends. next_field pulls bytes through
 * next_input_byte and returns the byte that starts the next field with give_back_input_byte, so
 * fields read one after another share the source's position. A number field holding '.', E/e or
 * D/d, not after an '&', is converted as floating point and rounded half to even. Otherwise '&H',
 * '&O', '&B' and a bare '&' select radix 16, 8, 2 and 8, and any other text is read as decimal.
 */
#include "channels/field_reader.hpp"

#include <cmath>
#include <cstdlib>

#include "channels/channel.hpp"
#include "channels/input_source.hpp"

namespace cncsend {

namespace {

bool is_blank(int c) {
    return c == ' ' || c == '\t';
}

int skip_blanks(int c) {
    while (is_blank(c)) c = next_input_byte();
    return c;
}

// A CR takes an LF directly behind it into the same line end.
void finish_carriage_return() {
    const int next = next_input_byte();
    if (next != '\n' && next != kEndOfInput) give_back_input_byte(next);
}

// Consumes what ends the field; anything else starts the next one.
void consume_terminator(int c) {
    switch (c) {
        case '\n':
        case ',':
        case kEndOfInput:
            return;
        case '\r':
            finish_carriage_return();
            return;
        default:
            give_back_input_byte(c);
            return;
    }
}

double round_half_even(double x) {
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5) return below + 1;
    if (fraction < 0.5) return below;
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, fmod
    // -1) gives -2.
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

std::int32_t float_text_value(const char* text) {
    while (*text == ' ') ++text;
    if (*text == '\0') return 0;
    // Text starting "0x" converts to 0 before strtod can read it as a hexadecimal number.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return 0;
    std::string number(text);
    for (char& c : number) {
        if (c == 'D') c = 'E';
        if (c == 'd') c = 'e';
    }
    const double rounded = round_half_even(std::strtod(number.c_str(), nullptr));
    // NaN fails both comparisons.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return INT32_MIN;
    return static_cast<std::int32_t>(rounded);
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every radix, so any other byte, NUL included, ends radix_value's loop.
    return 99;
}

std::uint32_t radix_value(const char* digits, int radix) {
    std::uint32_t value = 0;
    // The loop stops at the first byte that is not a digit of the radix: "1F" in radix 16 gives
    // 31, and "19" in radix 8 stops at '9' and gives 1. Overflow wraps modulo 2^32.
    for (; digit_value(*digits) < radix; ++digits)
        value = value * static_cast<std::uint32_t>(radix) +
                static_cast<std::uint32_t>(digit_value(*digits));
    return value;
}

// Decimal text as a 32-bit strtoul reads it: a minus negates modulo 2^32
// and a value beyond 32 bits saturates, whatever the width of long here.
std::uint32_t decimal_value(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    std::uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<std::uint64_t>(*text - '0');
        // For example "99999999999" passes 4294967295 after its tenth digit and gives UINT32_MAX.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    const auto narrow = static_cast<std::uint32_t>(value);
    // "-5" gives 4294967291, which the cast in integer_text_value turns back into -5.
    return negative ? 0u - narrow : narrow;
}

std::int32_t integer_text_value(const char* text) {
    while (*text == ' ') ++text;
    std::uint32_t value = 0;
    if (text[0] == '&' && text[1] != '\0') {
        switch (text[1]) {
            case 'H':
            case 'h':
                value = radix_value(text + 2, 16);
                break;
            case 'O':
            case 'o':
                value = radix_value(text + 2, 8);
                break;
            case 'B':
            case 'b':
                value = radix_value(text + 2, 2);
                break;
            default:
                // Any other letter after '&' reads octal from that letter on, so "&17" gives 15
                // and "&Z" gives 0.
                value = radix_value(text + 1, 8);
                break;
        }
    } else {
        value = decimal_value(text);
    }
    // The unsigned value is reinterpreted, so "&HFFFFFFFF" reads as -1.
    return static_cast<std::int32_t>(value);
}

}  // namespace

Field next_field(int capacity, FieldKind kind) {
    const bool string_field = kind == FieldKind::String;
    Field field{{}, false};
    int c = skip_blanks(next_input_byte());
    // An exhausted source yields an empty field, which the readers convert to 0 or "".
    if (c == kEndOfInput) return field;
    if (capacity <= 0) {
        // With no room, only the byte that would end the field is consumed; any other byte is
        // given back.
        consume_terminator(c);
        return field;
    }

    bool quoted = false;
    bool radix = false;  // after an '&' the letters of a number are digits
    for (;;) {
        // A line end ends the field even inside quotes.
        if (c == '\n') return field;
        if (c == '\r') {
            finish_carriage_return();
            return field;
        }
        bool store = true;
        if (!quoted) {
            if (is_blank(c) && !string_field) break;
            if (c == ',') return field;
            // A quote opens quoting only as the field's first byte; a later quote is stored as
            // text.
            if (c == '"' && field.text.empty()) {
                quoted = true;
                store = false;
            }
        } else if (c == '"') {
            quoted = false;
            store = false;
            // A closing quote ends a string field, so "ab"cd gives ab and leaves c for the
            // terminator check. In a number field quoting just stops and reading goes on.
            if (string_field) {
                c = next_input_byte();
                break;
            }
        }
        if (store) {
            char stored = static_cast<char>(c);
            if (c == '&') {
                radix = true;
            } else if (!radix && (c == '.' || c == 'E' || c == 'e')) {
                field.floating = true;
            } else if (!radix && (c == 'D' || c == 'd')) {
                field.floating = true;
                if (!string_field) stored = c == 'D' ? 'E' : 'e';
            }
            field.text.push_back(stored);
        }
        c = next_input_byte();
        // At capacity the field stops, and the byte after it is given back to start the next
        // field. So a 70-digit number reads as 67 digits and then a 3-digit field.
        if (c == kEndOfInput || field.text.size() >= static_cast<std::size_t>(capacity)) break;
    }
    // Trailing blanks and one comma or line end go with this field, so "12 , 34" reads as 12 and
    // then 34.
    consume_terminator(skip_blanks(c));
    return field;
}

int read_int_field(std::int32_t& value) {
    const Field field = next_field(kIntFieldCapacity, FieldKind::Number);
    // A NUL ends the text, as it ends the C conversions.
    value = field.floating ? float_text_value(field.text.c_str())
                           : integer_text_value(field.text.c_str());
    return set_last_error(Success);
}

int read_string_field(std::string& text) {
    const Field field = next_field(kStringFieldCapacity, FieldKind::String);
    // Assigning from c_str cuts the string at its first NUL.
    text.assign(field.text.c_str());
    return set_last_error(Success);
}

}  // namespace cncsend
