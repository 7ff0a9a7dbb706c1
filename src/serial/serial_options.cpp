/*
 * Parses a serial options text such as "com1:9600,n,8,1,RS" into a SerialOptions.
 * parse_serial_device_name decides from the text up to the colon whether a serial device is named
 * and which port. parse_serial_options then splits the rest at commas and hands each item to
 * apply_item. apply_item reads the first four places by position (baud rate, parity, data bits,
 * stop bits) and every later item as a keyword. An empty item only moves the position on, so its
 * field keeps its default. Stop bits that were not given are derived from baud rate and data bits
 * at the end.
 */
#include "serial/serial_options.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "channels/channel.hpp"
#include "platform/ascii_text.hpp"

namespace cncsend {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The whole text read as the C library's strtoul reads a 32-bit unsigned
// long in base 10: leading white space and a sign are taken, a value beyond
// 32 bits saturates. A text without digits converts nothing, so only an
// empty text counts as consumed then (giving 0).
bool whole_unsigned(std::string_view text, std::uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits_start = i;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Capping after each digit keeps the 64-bit sum small: the next step multiplies at most
        // 0xFFFFFFFF by 10 and adds 9, far inside 64 bits.
        if (magnitude > 0xFFFFFFFFu) {
            overflow = true;
            magnitude = 0xFFFFFFFFu;
        }
    }
    // So "" gives 0 and true, while "+", " " or "x" give false.
    if (i == digits_start) {
        value = 0;
        return text.empty();
    }
    if (i != text.size()) return false;
    // A negative text that overflows saturates to the maximum, as strtoul does. One in range
    // wraps, so "-1" gives 4294967295.
    if (overflow)
        value = 0xFFFFFFFFu;
    else
        value = negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude))
                         : static_cast<std::uint32_t>(magnitude);
    return true;
}

bool whole_stop_bits(std::string_view item, SerialStopBits& stop_bits) {
    // strtod needs a terminated string, hence the copy. Values are compared, not texts, so "1.50"
    // is one and a half. "3" and an empty item fail.
    const std::string copy(item);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return false;
    if (value == 1.0)
        stop_bits = SerialStopBits::One;
    else if (value == 1.5)
        stop_bits = SerialStopBits::OneAndHalf;
    else if (value == 2.0)
        stop_bits = SerialStopBits::Two;
    else
        return false;
    return true;
}

bool parity_item(std::string_view item, SerialOptions& options) {
    static const struct {
        std::string_view word;
        SerialParity parity;
    } table[] = {{"N", SerialParity::None},  {"E", SerialParity::Even}, {"O", SerialParity::Odd},
                 {"S", SerialParity::Space}, {"M", SerialParity::Mark}, {"PE", SerialParity::Even}};
    for (const auto& entry : table) {
        if (same_ignoring_case(item, entry.word)) {
            options.parity = entry.parity;
            // So "PE" in the parity place both picks even parity and turns parity checking on, as
            // the PE keyword does in a later place.
            if (entry.word == "PE") options.parity_check = 1;
            return true;
        }
    }
    return false;
}

// Keywords in the order they are tried; the first that matches decides.
struct Keyword {
    std::string_view word;
    bool with_number;  // a prefix followed by a number, else the whole item
    std::uint32_t SerialOptions::*number;
    std::int32_t SerialOptions::*flag;
    std::int32_t flag_value;
};

// Numbered keywords match by prefix. The search ends at the first prefix that matches, so a
// failing number does not fall through to later words.
const Keyword kKeywords[] = {
    {"CS", true, &SerialOptions::cts_timeout, nullptr, 0},
    {"DS", true, &SerialOptions::dsr_timeout, nullptr, 0},
    {"CD", true, &SerialOptions::cd_timeout, nullptr, 0},
    {"OP", true, &SerialOptions::open_timeout, nullptr, 0},
    {"TB", true, &SerialOptions::tx_queue_size, nullptr, 0},
    {"RB", true, &SerialOptions::rx_queue_size, nullptr, 0},
    {"RS", false, nullptr, &SerialOptions::rts_off, 1},
    {"LF", false, nullptr, &SerialOptions::text_mode, 1},
    {"ASC", false, nullptr, &SerialOptions::text_mode, 1},
    {"BIN", false, nullptr, &SerialOptions::text_mode, 0},
    {"PE", false, nullptr, &SerialOptions::parity_check, 1},
    {"DT", false, nullptr, &SerialOptions::dtr_enable, 1},
    {"FE", false, nullptr, &SerialOptions::fe_flag, 1},
    {"ME", false, nullptr, &SerialOptions::me_flag, 1},
    {"IR", true, &SerialOptions::ir_value, nullptr, 0},
};

bool keyword_item(std::string_view item, SerialOptions& options) {
    for (const Keyword& k : kKeywords) {
        if (k.with_number) {
            if (!starts_with_ignoring_case(item, k.word)) continue;
            // "CS" alone reads an empty number and sets cts_timeout to 0. "CS5x" fails the whole
            // item.
            return whole_unsigned(item.substr(k.word.size()), options.*k.number);
        }
        if (same_ignoring_case(item, k.word)) {
            options.*k.flag = k.flag_value;
            return true;
        }
    }
    return false;
}

bool apply_item(std::string_view item, int position, SerialOptions& options,
                bool& stop_bits_given) {
    // A keyword in one of the first four places is read as that place's value and fails there:
    // "9600,RS" is rejected at parity.
    switch (position) {
        case 0:
            return whole_unsigned(item, options.baud_rate);
        case 1:
            return parity_item(item, options);
        case 2:
            return whole_unsigned(item, options.data_bits);
        case 3:
            // The assignment records whether stop bits were given. A failed item fails the whole
            // parse anyway.
            return stop_bits_given = whole_stop_bits(item, options.stop_bits);
        default:
            return keyword_item(item, options);
    }
}

}  // namespace

std::optional<std::uint32_t> parse_serial_device_name(const char* text, std::size_t length) {
    const std::string_view name(text, length);
    if (starts_with_ignoring_case(name, "SER:")) return 1u;
    // "SER:" was taken before this test, so other short names such as "A:" name no device.
    if (name.size() <= 3) return std::nullopt;
    if (starts_with_ignoring_case(name, "COM")) {
        std::uint32_t port = 0;
        std::size_t i = 3;
        for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
            port = port * 10 + static_cast<std::uint32_t>(name[i] - '0');
        // "COM" must be followed by digits only and then the colon. "COM3:" gives 3, "COM:" gives
        // 0, and "COM3x:" or "COM3" give nothing.
        if (i < name.size() && name[i] == ':') return port;
        return std::nullopt;
    }
    // Any other name with a colon anywhere, "AUX:" say, gives port 0.
    if (name.find(':') != std::string_view::npos) return 0u;
    return std::nullopt;
}

int parse_serial_options(const char* text, std::size_t length, SerialOptions& options) {
    const std::optional<std::uint32_t> port = parse_serial_device_name(text, length);
    if (!port) return InvalidCall;
    const std::string_view whole(text, length);
    const std::size_t colon = whole.find(':');
    options.port = *port;
    // A numbered port gets a normalised name, so "ser:" becomes "COM1:". Port 0 keeps the text
    // before the colon as written.
    if (*port != 0)
        options.device_name = "COM" + std::to_string(*port) + ":";
    else
        options.device_name = std::string(whole.substr(0, colon));

    // Every name accepted above contains a colon, so colon + 1 never passes the end.
    const std::string_view rest = whole.substr(colon + 1);
    bool stop_bits_given = false;
    int position = 0;
    std::size_t i = 0;
    for (;;) {
        while (i < rest.size() && is_blank(rest[i])) ++i;
        if (i == rest.size()) break;
        if (rest[i] == ',') {
            ++i;
            ++position;
            continue;
        }
        // An item runs to the next comma. Blanks are trimmed at both ends, and blanks inside are
        // kept.
        std::size_t end = rest.find(',', i);
        if (end == std::string_view::npos) end = rest.size();
        std::size_t last = end;
        while (last > i && is_blank(rest[last - 1])) --last;
        if (!apply_item(rest.substr(i, last - i), position, options, stop_bits_given))
            return InvalidCall;
        ++position;
        // Stepping past the comma here means the comma branch above only ever sees the comma after
        // an empty item.
        i = end < rest.size() ? end + 1 : end;
    }

    // At the default 300 baud the result is one stop bit. "com1:110,n,5" gives one and a half, and
    // "com1:110" with the default 7 data bits gives two.
    if (!stop_bits_given) {
        if (options.baud_rate > 110)
            options.stop_bits = SerialStopBits::One;
        else
            options.stop_bits =
                options.data_bits == 5 ? SerialStopBits::OneAndHalf : SerialStopBits::Two;
    }
    return Success;
}

}  // namespace cncsend
