/*
 * Prints integers and doubles through a picture: a shared state record holds the picture, a cursor
 * into it and how many of its characters remain. begin_formatted_print sets the picture; each
 * print_formatted or print_formatted_double call writes the literals up to the next field, the
 * value right-aligned in that field's '#' positions, and the literals after it.
 * end_formatted_print writes the remaining literals and drops the picture. Once the picture is
 * used up, the next value starts over at its beginning.
 */
#include "console/print_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "channels/channel.hpp"

namespace cncsend {

namespace {

// Created on first use by print_format_state and freed only by release_print_format_state.
PrintFormatState* state = nullptr;

constexpr std::size_t kLiteralPiece = 2048;

bool is_one_of(char c, const char* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

bool starts_with_at(const std::string& s, std::size_t at, const char* prefix) {
    return s.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// True when a field begins at at, which must lie inside the picture: one of # ! & or a backslash,
// the pairs $$, ** and .#, or + before # or one of those pairs.
bool field_starts_at(const std::string& p, std::size_t at) {
    const char c = p[at];
    if (is_one_of(c, "#!&\\")) return true;
    if (starts_with_at(p, at, "$$") || starts_with_at(p, at, "**") || starts_with_at(p, at, ".#"))
        return true;
    return c == '+' && (starts_with_at(p, at + 1, "#") || starts_with_at(p, at + 1, "$$") ||
                        starts_with_at(p, at + 1, "**") || starts_with_at(p, at + 1, ".#"));
}

void consume(PrintFormatState& s, std::size_t count) {
    s.cursor += count;
    s.characters_left -= static_cast<std::int32_t>(count);
}

// Reads the numeric field at the cursor; its width in digit positions.
std::size_t take_field(PrintFormatState& s) {
    // Only a run of '#' counts toward the width; in "###." the width is 3.
    std::size_t width = 0;
    while (s.cursor + width < s.picture.size() && s.picture[s.cursor + width] == '#') ++width;
    // Field kinds other than "#" are not drawn; step over their first
    // character so that the picture still advances.
    consume(s, width == 0 && s.cursor < s.picture.size() ? 1 : width);
    return width;
}

void print_field(int channel, bool negative, const std::string& digits, PrintItemFlags flags) {
    PrintFormatState& s = print_format_state();
    if (s.characters_left <= 0) {
        // A picture is used again from its start for further values.
        s.cursor = 0;
        s.characters_left = static_cast<std::int32_t>(s.picture.size());
    }
    // With picture "Line ### of ###", the value 7 writes "Line   7 of " and then 12 writes " 12";
    // a third value restarts the picture and gets "Line " before its field.
    print_picture_literals(channel);
    const std::size_t width = take_field(s);
    const std::string text = format_numeric_field(negative, digits, width);
    write_print_bytes(channel, text.data(), text.size());
    print_picture_literals(channel);
    // Only kPrintNewline and kPrintZone are passed on to end the item; a negative flags value also
    // frees the state record.
    if (flags & (kPrintNewline | kPrintZone))
        end_print_item(channel, flags & (kPrintNewline | kPrintZone));
    if (flags < 0) release_print_format_state();
}

}  // namespace

PrintFormatState& print_format_state() {
    if (!state) state = new PrintFormatState{};
    return *state;
}

void release_print_format_state() {
    delete state;
    state = nullptr;
}

void begin_formatted_print(const std::string& picture) {
    PrintFormatState& s = print_format_state();
    s.picture = picture;
    s.cursor = 0;
    s.characters_left = static_cast<std::int32_t>(picture.size());
}

std::string format_numeric_field(bool negative, const std::string& digits, std::size_t width) {
    const std::string number = negative ? "-" + digits : digits;
    // A number wider than its field is printed whole after a %: "1234" in 3 positions gives
    // "%1234", while -5 gives " -5".
    if (number.size() > width) return "%" + number;
    return std::string(width - number.size(), ' ') + number;
}

void print_formatted(int channel, std::int64_t value, PrintItemFlags flags) {
    const bool negative = value < 0;
    // The magnitude of the most negative value does not fit its own type.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[24];
    // A 64-bit magnitude has at most 20 digits, so 24 bytes hold it.
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    print_field(channel, negative, std::string(digits, static_cast<std::size_t>(end - digits)),
                flags);
}

void print_formatted_double(int channel, double value, PrintItemFlags flags) {
    // 400 bytes hold the %.0f form of the largest double, 309 digits.
    char text[400];
    // The value is cut to 16 significant digits before rounding, so 2.4999999999999996 becomes 2.5
    // and prints as 3, not 2; the sign comes from the reduced value, the digits from its rounded
    // magnitude.
    std::snprintf(text, sizeof text, "%.15e", value);
    const double reduced = std::strtod(text, nullptr);
    const double rounded = std::round(reduced);  // half away from zero
    const int n = std::snprintf(text, sizeof text, "%.0f", std::fabs(rounded));
    print_field(channel, reduced < 0, std::string(text, static_cast<std::size_t>(n > 0 ? n : 0)),
                flags);
}

void end_formatted_print(int channel) {
    // Literals after the last field are written before the picture is dropped.
    print_picture_literals(channel);
    // The record stays for the next picture (the progress display prints
    // one per job line); only its picture goes.
    PrintFormatState& s = print_format_state();
    s.picture.clear();
    s.cursor = 0;
    s.characters_left = 0;
}

void print_picture_literals(int channel) {
    PrintFormatState& s = print_format_state();
    std::string piece;
    auto write_piece = [&] {
        if (!piece.empty()) write_print_bytes(channel, piece.data(), piece.size());
        piece.clear();
    };
    // Stops at the end of the picture, when its characters are used up, or where a field begins.
    while (s.cursor < s.picture.size() && s.characters_left > 0 &&
           !field_starts_at(s.picture, s.cursor)) {
        // An underscore makes the next character literal even if it would begin a field: "_#"
        // prints "#"; an underscore at the very end prints itself.
        if (s.picture[s.cursor] == '_' && s.cursor + 1 < s.picture.size()) {
            consume(s, 1);  // the next character is literal, whatever it is
        }
        piece += s.picture[s.cursor];
        consume(s, 1);
        // Long literal runs go out in pieces of kLiteralPiece bytes.
        if (piece.size() == kLiteralPiece) write_piece();
    }
    write_piece();
}

}  // namespace cncsend
