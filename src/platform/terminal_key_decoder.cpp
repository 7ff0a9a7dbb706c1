#include "platform/terminal_key_decoder.hpp"

#include "platform/code_page_437.hpp"

namespace cncsend {

namespace {

constexpr unsigned char kEsc = 0x1B;

// Virtual keys of the keys that only escape sequences report.
enum : std::uint16_t {
    VkTab = 0x09,
    VkReturn = 0x0D,
    VkPageUp = 0x21,
    VkPageDown = 0x22,
    VkEnd = 0x23,
    VkHome = 0x24,
    VkLeft = 0x25,
    VkUp = 0x26,
    VkRight = 0x27,
    VkDown = 0x28,
    VkInsert = 0x2D,
    VkDelete = 0x2E,
    VkF1 = 0x70,
};

KeyEvent key_down(std::uint16_t virtual_key, unsigned char character, std::uint32_t state) {
    KeyEvent event{};
    event.key_down = true;
    event.repeat_count = 1;
    event.virtual_key = virtual_key;
    event.scan_code = static_cast<std::uint16_t>(us_layout_map_virtual_key(virtual_key, 0));
    event.character = character;
    event.control_state = state;
    return event;
}

// A byte as typed on the keyboard; DEL is what most terminals send for
// the Backspace key.
KeyEvent byte_event(unsigned char byte, std::uint32_t extra_state) {
    if (byte == 0x7F || byte == 0x08) return key_down(0x08, 8, extra_state);
    const std::int16_t typed = us_layout_scan_character(byte);
    if (typed < 0) {
        KeyEvent event = key_down(0, byte, extra_state);
        event.scan_code = 0;
        return event;
    }
    std::uint32_t state = extra_state;
    if (typed & 0x100) state |= ShiftPressed;
    if (typed & 0x200) state |= LeftCtrlPressed;
    if (typed & 0x400) state |= LeftAltPressed;
    return key_down(static_cast<std::uint16_t>(typed & 0xFF), byte, state);
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
std::uint32_t modifier_state(int parameter) {
    if (parameter < 2) return 0;
    const int bits = parameter - 1;
    std::uint32_t state = 0;
    if (bits & 1) state |= ShiftPressed;
    if (bits & (2 | 8)) state |= LeftAltPressed;
    if (bits & 4) state |= LeftCtrlPressed;
    return state;
}

constexpr int kShift = 2;  // modifier parameters of a lone Shift and Ctrl
constexpr int kCtrl = 5;
constexpr int kCtrlShift = 6;

KeyEvent cursor_block_key(std::uint16_t virtual_key, int modifiers) {
    return key_down(virtual_key, 0, modifier_state(modifiers) | EnhancedKey);
}

KeyEvent function_key(int number, int modifiers) {
    return key_down(static_cast<std::uint16_t>(VkF1 + number - 1), 0, modifier_state(modifiers));
}

// What the bytes after ESC turned out to be.
enum class Sequence {
    Incomplete,  // more bytes may make it a known sequence
    Key,         // a key, appended to the output
    Report,      // something the terminal reports that is no key: dropped
    Unknown,     // no sequence this decoder knows
};

Sequence emit(KeyEvent event, std::vector<KeyEvent>& out) {
    out.push_back(event);
    return Sequence::Key;
}

// Cursor keys and F1-F4 by the final letter that CSI and SS3 share.
Sequence letter_key(unsigned char final_byte, int modifiers, std::vector<KeyEvent>& out) {
    switch (final_byte) {
        case 'A':
            return emit(cursor_block_key(VkUp, modifiers), out);
        case 'B':
            return emit(cursor_block_key(VkDown, modifiers), out);
        case 'C':
            return emit(cursor_block_key(VkRight, modifiers), out);
        case 'D':
            return emit(cursor_block_key(VkLeft, modifiers), out);
        case 'H':
            return emit(cursor_block_key(VkHome, modifiers), out);
        case 'F':
            return emit(cursor_block_key(VkEnd, modifiers), out);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return emit(function_key(final_byte - 'P' + 1, modifiers), out);
        default:
            return Sequence::Unknown;
    }
}

// ESC [ n ~, and rxvt's ESC [ n $ (Shift), ^ (Ctrl) and @ (Ctrl+Shift).
Sequence numbered_key(int number, int modifiers, std::vector<KeyEvent>& out) {
    switch (number) {
        case 1:
        case 7:
            return emit(cursor_block_key(VkHome, modifiers), out);
        case 2:
            return emit(cursor_block_key(VkInsert, modifiers), out);
        case 3:
            return emit(cursor_block_key(VkDelete, modifiers), out);
        case 4:
        case 8:
            return emit(cursor_block_key(VkEnd, modifiers), out);
        case 5:
            return emit(cursor_block_key(VkPageUp, modifiers), out);
        case 6:
            return emit(cursor_block_key(VkPageDown, modifiers), out);
        default:
            break;
    }
    // 11-15 F1-F5, 17-21 F6-F10, 23-24 F11-F12: the gaps are historical.
    if (number >= 11 && number <= 15) return emit(function_key(number - 10, modifiers), out);
    if (number >= 17 && number <= 21) return emit(function_key(number - 11, modifiers), out);
    if (number >= 23 && number <= 24) return emit(function_key(number - 12, modifiers), out);
    return Sequence::Unknown;
}

// The numbers of a CSI sequence; false for any other parameter byte.
bool csi_numbers(const unsigned char* params, std::size_t length, int numbers[2], int* count) {
    numbers[0] = numbers[1] = 0;
    *count = 0;
    bool digits = false;
    int separators = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char b = params[i];
        if (b >= '0' && b <= '9') {
            if (separators < 2 && numbers[separators] < 10000)
                numbers[separators] = numbers[separators] * 10 + (b - '0');
            digits = true;
        } else if (b == ';') {
            ++separators;
            digits = false;
        } else {
            return false;
        }
    }
    *count = separators + (digits || separators > 0 ? 1 : 0);
    return true;
}

bool valid_modifiers(int modifiers) {
    return modifiers >= 1 && modifiers <= 16;
}

// ESC [ parameters final. Besides xterm's and rxvt's keys this knows st's,
// which outside keypad-transmit mode sends the editing functions themselves
// (delete character for Delete, erase for the shifted Home and End).
Sequence csi_key(const unsigned char* params, std::size_t length, unsigned char final_byte,
                 std::vector<KeyEvent>& out) {
    // Private parameters: device attributes, mode reports, mouse reports.
    if (length > 0 && params[0] >= '<' && params[0] <= '?') return Sequence::Report;
    int numbers[2];
    int count = 0;
    if (!csi_numbers(params, length, numbers, &count) || count > 2) return Sequence::Unknown;
    // A modified F3 is ESC [ 1 ; m R; any other two numbers before R are a
    // cursor position report.
    if (final_byte == 'R' && count == 2 && !(numbers[0] == 1 && numbers[1] >= 2))
        return Sequence::Report;
    const int second = count == 2 ? numbers[1] : 1;
    if (!valid_modifiers(second)) return Sequence::Unknown;
    switch (final_byte) {
        case '~':
            if (count == 1 && (numbers[0] == 200 || numbers[0] == 201))
                return Sequence::Report;  // the brackets of a paste
            return count == 0 ? Sequence::Unknown : numbered_key(numbers[0], second, out);
        case '$':
        case '^':
        case '@': {
            if (count != 1) return Sequence::Unknown;
            const int modifiers =
                final_byte == '$' ? kShift : (final_byte == '^' ? kCtrl : kCtrlShift);
            return numbered_key(numbers[0], modifiers, out);
        }
        default:
            break;
    }
    // The final letters below take no parameter or 1;m with a modifier;
    // only st's editing functions take a number of their own.
    const bool plain = count == 0;
    const bool modified = count == 2 && numbers[0] == 1;
    const bool numbered = count == 1 && (final_byte == 'J' || final_byte == 'K' ||
                                         final_byte == 'h' || final_byte == 'l');
    if (!plain && !modified && !numbered) return Sequence::Unknown;
    switch (final_byte) {
        case 'Z':
            return plain ? emit(key_down(VkTab, 9, ShiftPressed), out) : Sequence::Unknown;
        case 'a':  // rxvt's shifted arrows
        case 'b':
        case 'c':
        case 'd':
            return plain
                       ? letter_key(static_cast<unsigned char>(final_byte - 'a' + 'A'), kShift, out)
                       : Sequence::Unknown;
        case 'I':  // focus in and out
        case 'O':
            return plain ? Sequence::Report : Sequence::Unknown;
        case 'E':  // keypad 5 without Num Lock: no key of the console's
        case 'G':
            return Sequence::Report;
        case 'P':  // st's Delete; with a modifier, F1
            return plain ? emit(cursor_block_key(VkDelete, 1), out) : letter_key('P', second, out);
        case 'Q':
        case 'R':
        case 'S':
            return plain ? Sequence::Unknown : letter_key(final_byte, second, out);
        case 'J':  // st: Shift+Home (2 J), Ctrl+End (J)
            if (plain) return emit(cursor_block_key(VkEnd, kCtrl), out);
            return numbers[0] == 2 && count == 1 ? emit(cursor_block_key(VkHome, kShift), out)
                                                 : Sequence::Unknown;
        case 'K':  // st: Shift+End (K), Shift+Delete (2 K)
            if (plain) return emit(cursor_block_key(VkEnd, kShift), out);
            return numbers[0] == 2 && count == 1 ? emit(cursor_block_key(VkDelete, kShift), out)
                                                 : Sequence::Unknown;
        case 'L':  // st: Ctrl+Insert, Ctrl+Delete
            return plain ? emit(cursor_block_key(VkInsert, kCtrl), out) : Sequence::Unknown;
        case 'M':
            return plain ? emit(cursor_block_key(VkDelete, kCtrl), out) : Sequence::Unknown;
        case 'h':  // st: Insert (4 h), Shift+Insert (4 l)
        case 'l':
            if (count != 1 || numbers[0] != 4) return Sequence::Unknown;
            return emit(cursor_block_key(VkInsert, final_byte == 'h' ? 1 : kShift), out);
        default:
            return letter_key(final_byte, second, out);
    }
}

// The keypad in application mode: ESC O and a letter for each key.
Sequence keypad_key(unsigned char final_byte, std::vector<KeyEvent>& out) {
    static const char kKeypad[] = "pqrstuvwxymkjonlX";
    static const char kTyped[] = "0123456789-+*/.,=";
    for (std::size_t i = 0; kKeypad[i] != 0; ++i)
        if (kKeypad[i] == static_cast<char>(final_byte))
            return emit(byte_event(static_cast<unsigned char>(kTyped[i]), 0), out);
    return Sequence::Unknown;
}

// ESC O [modifier] final.
Sequence ss3_key(const unsigned char* params, std::size_t length, unsigned char final_byte,
                 std::vector<KeyEvent>& out) {
    const int modifiers = length > 0 ? params[length - 1] - '0' : 1;
    if (length > 1 || !valid_modifiers(modifiers)) return Sequence::Unknown;
    switch (final_byte) {
        case 'M':
            return emit(key_down(VkReturn, 13, modifier_state(modifiers) | EnhancedKey), out);
        case 'E':  // keypad 5 without Num Lock: no key of the console's
            return Sequence::Report;
        case 'a':  // rxvt's Ctrl+arrows
        case 'b':
        case 'c':
        case 'd':
            return letter_key(static_cast<unsigned char>(final_byte - 'a' + 'A'), kCtrl, out);
        default:
            break;
    }
    const Sequence letter = letter_key(final_byte, modifiers, out);
    if (letter != Sequence::Unknown || length > 0) return letter;
    return keypad_key(final_byte, out);
}

// The bytes after ESC, body[0] being '[' or 'O' or anything else.
Sequence classify(const unsigned char* body, std::size_t n, std::vector<KeyEvent>& out) {
    if (n == 0) return Sequence::Incomplete;
    const unsigned char kind = body[0];
    if (kind != '[' && kind != 'O') return Sequence::Unknown;
    if (n == 1) return Sequence::Incomplete;
    const unsigned char last = body[n - 1];
    if (kind == '[' && body[1] == '[') {  // the Linux console's F1-F5
        if (n == 2) return Sequence::Incomplete;
        if (n == 3 && last >= 'A' && last <= 'E') return emit(function_key(last - 'A' + 1, 1), out);
        return Sequence::Unknown;
    }
    if (kind == 'O') {
        if (last >= '0' && last <= '9') return n == 2 ? Sequence::Incomplete : Sequence::Unknown;
        return ss3_key(body + 1, n - 2, last, out);
    }
    // CSI: parameter bytes, then intermediate bytes, then the final byte.
    // rxvt ends its shifted keys in '$', which elsewhere is an intermediate.
    const bool is_private = body[1] >= '<' && body[1] <= '?';
    bool intermediate = false;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (body[i] >= 0x20 && body[i] <= 0x2F)
            intermediate = true;
        else if (intermediate || body[i] < 0x30 || body[i] > 0x3F)
            return Sequence::Unknown;
    }
    if (last >= 0x30 && last <= 0x3F)
        return intermediate ? Sequence::Unknown : Sequence::Incomplete;
    if (last == '$' && !is_private && !intermediate) return csi_key(body + 1, n - 2, last, out);
    if (last >= 0x20 && last <= 0x2F) return Sequence::Incomplete;
    if (last < 0x40 || last > 0x7E) return Sequence::Unknown;
    if (intermediate) return is_private ? Sequence::Report : Sequence::Unknown;
    return csi_key(body + 1, n - 2, last, out);
}

void start_utf8(TerminalKeyDecoder& d, unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) {
        d.code_point = b & 0x1F;
        d.utf8_missing = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        d.code_point = b & 0x0F;
        d.utf8_missing = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        d.code_point = b & 0x07;
        d.utf8_missing = 3;
    }
    // Any other byte cannot start a character and is dropped.
}

void finish_utf8(char32_t code_point, std::vector<KeyEvent>& out) {
    const int byte = unicode_to_cp437(code_point);
    // Overlong forms of ASCII and the glyphs of the control bytes would
    // otherwise arrive as control keys.
    if (code_point < 0x80 || byte < 0x20) return;
    KeyEvent event = key_down(0, static_cast<unsigned char>(byte), 0);
    event.scan_code = 0;
    out.push_back(event);
}

void feed_byte(TerminalKeyDecoder& d, unsigned char b, std::vector<KeyEvent>& out);

// The pending ESC is the escape key after all: the bytes held after it
// are keys of their own.
void give_up_sequence(TerminalKeyDecoder& d, std::vector<KeyEvent>& out) {
    unsigned char rest[sizeof d.pending];
    const std::size_t count = d.pending_count - 1;
    for (std::size_t i = 0; i < count; ++i) rest[i] = d.pending[i + 1];
    d.pending_count = 0;
    out.push_back(byte_event(kEsc, 0));
    for (std::size_t i = 0; i < count; ++i) feed_byte(d, rest[i], out);
}

// The byte just added to the pending sequence decides what it is. An ESC
// before a complete known sequence is Alt (rxvt's Alt+cursor keys); every
// other ESC is the escape key, so that Escape typed just before another
// key is never lost, even when both arrive in one read.
void advance_sequence(TerminalKeyDecoder& d, std::vector<KeyEvent>& out) {
    const std::size_t n = d.pending_count;
    if (n < 2) return;
    const bool alt = d.pending[1] == kEsc;
    const std::size_t first = alt ? 2 : 1;
    const std::size_t keys_before = out.size();
    switch (classify(d.pending + first, n - first, out)) {
        case Sequence::Incomplete:
            if (n == sizeof d.pending) give_up_sequence(d, out);  // far too long for a key
            return;
        case Sequence::Key:
            if (alt)
                for (std::size_t i = keys_before; i < out.size(); ++i)
                    out[i].control_state |= LeftAltPressed;
            d.pending_count = 0;
            return;
        case Sequence::Report:
            d.pending_count = 0;
            if (alt) out.push_back(byte_event(kEsc, 0));
            return;
        case Sequence::Unknown:
            give_up_sequence(d, out);
            return;
    }
}

void feed_byte(TerminalKeyDecoder& d, unsigned char b, std::vector<KeyEvent>& out) {
    if (d.pending_count > 0) {
        d.pending[d.pending_count++] = b;
        advance_sequence(d, out);
        return;
    }
    if (d.utf8_missing > 0) {
        if ((b & 0xC0) == 0x80) {
            d.code_point = (d.code_point << 6) | (b & 0x3F);
            if (--d.utf8_missing == 0) finish_utf8(d.code_point, out);
            return;
        }
        d.utf8_missing = 0;  // a broken character is dropped
    }
    if (b == kEsc) {
        d.pending[0] = b;
        d.pending_count = 1;
    } else if (b < 0x80) {
        out.push_back(byte_event(b, 0));
    } else if (!d.utf8) {
        if (d.upper[b - 0x80] != 0) out.push_back(byte_event(d.upper[b - 0x80], 0));
    } else {
        start_utf8(d, b);
    }
}

}  // namespace

TerminalKeyDecoder make_terminal_key_decoder(bool utf8, const TypedUpperBytes* upper) {
    TerminalKeyDecoder decoder{};
    decoder.utf8 = utf8;
    for (std::size_t i = 0; i < decoder.upper.size(); ++i)
        decoder.upper[i] = upper ? (*upper)[i] : static_cast<unsigned char>(0x80 + i);
    return decoder;
}

void decode_terminal_bytes(TerminalKeyDecoder& decoder, const unsigned char* bytes,
                           std::size_t count, std::vector<KeyEvent>& out) {
    for (std::size_t i = 0; i < count; ++i) feed_byte(decoder, bytes[i], out);
}

void flush_terminal_decoder(TerminalKeyDecoder& decoder, std::vector<KeyEvent>& out) {
    // Held bytes hold at most two ESCs, one at their start and one after it.
    while (decoder.pending_count > 0) give_up_sequence(decoder, out);
}

bool terminal_decoder_pending(const TerminalKeyDecoder& decoder) {
    return decoder.pending_count > 0;
}

}  // namespace cncsend
