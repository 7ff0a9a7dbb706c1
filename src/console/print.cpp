/*
 * Writes print items to numbered channels: text, numbers in 16 or 7 significant digits, line ends
 * and moves to the next print zone. Every byte goes through write_print_bytes, which installs the
 * console's write operation first when the channel is 0 and asks write_channel to pad records and
 * track the column. end_print_item finishes an item after its text, writing CRLF when either
 * newline flag is set and otherwise stepping to the next zone, which advance_print_zone finds from
 * the channel's column.
 */
#include "console/print.hpp"

#include <cstdio>
#include <cstring>

#include "channels/channel.hpp"
#include "channels/open_channel.hpp"
#include "channels/write_channel.hpp"
#include "console/console_channel.hpp"

namespace cncsend {

int write_print_bytes(int channel, const char* bytes, std::size_t count) {
    if (channel == 0) install_console_write();
    return write_channel(channel, 0, bytes, count, PadRecord | TrackColumn);
}

void print_text(int channel, const std::string& text, PrintItemFlags flags) {
    if (!text.empty() && (flags & (kPrintNewline | kPrintNewlineToo))) {
        // A line and its end in one write: one system call per line sent,
        // and a device that reads a line at a time gets it whole. A job
        // line is joined on the stack, without an allocation.
        char buffer[256];
        const std::size_t length = text.size() + 2;
        std::string long_line;
        char* line = buffer;
        // A text and CRLF longer than 256 bytes are joined in a string instead; a 254-byte text
        // just fits the stack buffer.
        if (length > sizeof buffer) {
            long_line.resize(length);
            line = long_line.data();
        }
        std::memcpy(line, text.data(), text.size());
        std::memcpy(line + text.size(), "\r\n", 2);
        write_print_bytes(channel, line, length);
        return;
    }
    // Empty text with a newline flag reaches here and writes only the line end.
    if (!text.empty()) write_print_bytes(channel, text.data(), text.size());
    end_print_item(channel, flags);
}

void print_number(int channel, double value, PrintItemFlags flags) {
    // Blank before non-negative values: 3.5 prints as " 3.5", -2 as "-2".
    const std::string text = number_to_text(value, 16, true);
    write_print_bytes(channel, text.data(), text.size());
    end_print_item(channel, flags);
}

void print_single(int channel, float value, PrintItemFlags flags) {
    const std::string text = number_to_text(value, 7, true);
    write_print_bytes(channel, text.data(), text.size());
    end_print_item(channel, flags);
}

void end_print_item(int channel, PrintItemFlags flags) {
    // A newline flag wins over kPrintZone when both are set.
    if (flags & (kPrintNewline | kPrintNewlineToo))
        write_print_bytes(channel, "\r\n", 2);
    else if (flags & kPrintZone)
        advance_print_zone(channel);
}

void advance_print_zone(int channel) {
    if (channel == 0) install_console_write();
    const Channel* ch = resolve_channel(channel);
    if (!is_open(ch)) {
        set_last_error(InvalidCall);
        return;
    }
    const std::int32_t column = ch->column;
    // Next zone start, 1-based and strictly past the column: with a zone width of 10, column 3
    // gives 11 and 7 blanks, column 10 gives 21 and 10 blanks.
    std::int64_t start =
        (static_cast<std::int64_t>(column) + kPrintZoneWidth) / kPrintZoneWidth * kPrintZoneWidth +
        1;
    // On a channel with a width, a start beyond it wraps to 1; start then cannot lie past the
    // column, so the item goes to a new line instead.
    if (ch->width != 0 && start > static_cast<std::int64_t>(ch->width)) start = 1;
    if (start <= column + 1) {
        write_print_bytes(channel, "\r\n", 2);
        return;
    }
    const std::string blanks(static_cast<std::size_t>(start - column - 1), ' ');
    write_print_bytes(channel, blanks.data(), blanks.size());
}

std::string int_to_text(std::int32_t value) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    // Empty text when snprintf fails.
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

std::string number_to_text(double value, int digits, bool leading_blank) {
    // A high precision asks for more digits than any fixed buffer holds:
    // the length is taken first.
    const int n = std::snprintf(nullptr, 0, "%.*g", digits, value);
    std::string result;
    // A failed or empty conversion leaves the text empty, which still gets the leading blank.
    if (n > 0) {
        result.resize(static_cast<std::size_t>(n) + 1);
        std::snprintf(result.data(), result.size(), "%.*g", digits, value);
        result.pop_back();
    }
    if (leading_blank && (result.empty() || result[0] != '-')) result.insert(0, 1, ' ');
    return result;
}

}  // namespace cncsend
