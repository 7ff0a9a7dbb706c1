#include "platform/terminal_key_decoder.hpp"

#include "platform/code_page_437.hpp"

namespace cncsend {

namespace {

constexpr unsigned char kEsc = 0x1B;

// Virtual keys of the keys that only escape sequences report.
enum : std::uint16_t {
    VkTab = 0x09,
    VkClear = 0x0C,  // keypad 5 without Num Lock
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

constexpr std::uint16_t kKeypadFiveScan = 0x4C;

KeyEvent key_down(std::uint16_t virtual_key, unsigned char character, std::uint32_t state) {
    return made_up_key_press(kUsKeyLayout, virtual_key, character, state);
}

// A byte as typed on the keyboard; DEL is what most terminals send for
// the Backspace key.
KeyEvent byte_event(unsigned char byte, std::uint32_t extra_state) {
    if (byte == 0x7F || byte == 0x08) return key_down(0x08, 8, extra_state);
    return typed_key_press(kUsKeyLayout, byte, extra_state);
}

KeyEvent escape_key() {
    return byte_event(kEsc, 0);
}

// The modifier parameter: 1 + the bits 1 Shift, 2 Alt, 4 Ctrl, 8 Meta
// (xterm) or Super, 16 Hyper, 32 Meta, 64 Caps Lock, 128 Num Lock (the
// CSI u form). The console knows Shift, Ctrl and Alt; the locks change
// nothing here.
std::uint32_t modifier_state(int parameter) {
    if (parameter < 2) return 0;
    const int bits = parameter - 1;
    std::uint32_t state = 0;
    if (bits & 1) state |= ShiftPressed;
    if (bits & (2 | 8 | 16 | 32)) state |= LeftAltPressed;
    if (bits & 4) state |= LeftCtrlPressed;
    return state;
}

bool valid_modifiers(int modifiers) {
    return modifiers >= 1 && modifiers <= 256;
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

// Keypad 5 without Num Lock: the console's key of scan code 4C, which
// gives no character.
KeyEvent keypad_five(int modifiers) {
    KeyEvent event = key_down(VkClear, 0, modifier_state(modifiers));
    event.scan_code = kKeypadFiveScan;
    return event;
}

void emit(KeyEvent event, std::vector<KeyEvent>& out) {
    out.push_back(event);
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

// Cursor keys, keypad 5 and F1-F4 by the final letter that CSI and SS3
// share; false for any other letter.
bool letter_key(unsigned char final_byte, int modifiers, std::vector<KeyEvent>& out) {
    switch (final_byte) {
        case 'A':
            emit(cursor_block_key(VkUp, modifiers), out);
            return true;
        case 'B':
            emit(cursor_block_key(VkDown, modifiers), out);
            return true;
        case 'C':
            emit(cursor_block_key(VkRight, modifiers), out);
            return true;
        case 'D':
            emit(cursor_block_key(VkLeft, modifiers), out);
            return true;
        case 'H':
            emit(cursor_block_key(VkHome, modifiers), out);
            return true;
        case 'F':
            emit(cursor_block_key(VkEnd, modifiers), out);
            return true;
        case 'E':
            emit(keypad_five(modifiers), out);
            return true;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            emit(function_key(final_byte - 'P' + 1, modifiers), out);
            return true;
        default:
            return false;
    }
}

// ESC [ n ~, and rxvt's ESC [ n $ (Shift), ^ (Ctrl) and @ (Ctrl+Shift).
// Numbers without a key of the console (F13 and up, Menu, Help, Do) give
// nothing.
void numbered_key(int number, int modifiers, std::vector<KeyEvent>& out) {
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
}

// The parameters of a sequence: up to four fields separated by ';', each
// with up to three sub-parameters separated by ':' (0 where none is given).
struct Parameters {
    int count;  // fields; 0 without any parameter byte
    int field[4][3];
};

// False for what no key sends: private parameters (the reports of the
// terminal), more fields or sub-parameters than any key has.
bool parse_parameters(const unsigned char* bytes, std::size_t length, Parameters* p) {
    *p = Parameters{};
    if (length == 0) return true;
    int field = 0;
    int sub = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        if (b >= '0' && b <= '9') {
            int& value = p->field[field][sub];
            if (value < 10'000'000) value = value * 10 + (b - '0');
        } else if (b == ';') {
            if (++field == 4) return false;
            sub = 0;
        } else if (b == ':') {
            if (++sub == 3) return false;
        } else {
            return false;
        }
    }
    p->count = field + 1;
    return true;
}

// The keypad keys that kitty's keyboard protocol reports by code points of
// its own, from 57399 on: KP_0 to KP_9, then these.
void kitty_keypad_key(int code, int modifiers, std::vector<KeyEvent>& out) {
    const std::uint32_t state = modifier_state(modifiers);
    if (code >= 57399 && code <= 57408)
        return emit(byte_event(static_cast<unsigned char>('0' + code - 57399), state), out);
    static const char kOperators[] = "./*-+";  // 57409-57413
    if (code >= 57409 && code <= 57413)
        return emit(byte_event(static_cast<unsigned char>(kOperators[code - 57409]), state), out);
    switch (code) {
        case 57414:
            return emit(
                key_down(VkReturn, (state & LeftCtrlPressed) ? 10 : 13, state | EnhancedKey), out);
        case 57415:
            return emit(byte_event('=', state), out);
        case 57416:
            return emit(byte_event(',', state), out);
        case 57417:
            return emit(cursor_block_key(VkLeft, modifiers), out);
        case 57418:
            return emit(cursor_block_key(VkRight, modifiers), out);
        case 57419:
            return emit(cursor_block_key(VkUp, modifiers), out);
        case 57420:
            return emit(cursor_block_key(VkDown, modifiers), out);
        case 57421:
            return emit(cursor_block_key(VkPageUp, modifiers), out);
        case 57422:
            return emit(cursor_block_key(VkPageDown, modifiers), out);
        case 57423:
            return emit(cursor_block_key(VkHome, modifiers), out);
        case 57424:
            return emit(cursor_block_key(VkEnd, modifiers), out);
        case 57425:
            return emit(cursor_block_key(VkInsert, modifiers), out);
        case 57426:
            return emit(cursor_block_key(VkDelete, modifiers), out);
        case 57427:
            return emit(keypad_five(modifiers), out);
        default:
            return;  // F13 and up, media keys, modifier keys alone
    }
}

// What Ctrl makes of a character on a keyboard: the control byte, or 0
// (no character) where Ctrl has none.
unsigned char with_ctrl(unsigned char c) {
    if ((c >= '@' && c <= '_') || (c >= 'a' && c <= 'z'))
        return static_cast<unsigned char>(c & 0x1F);
    if (c == '6') return 0x1E;
    if (c == '-') return 0x1F;
    return c == ' ' ? c : 0;
}

// A key that xterm's modifyOtherKeys (ESC [ 27 ; m ; code ~) or the CSI u
// form (ESC [ code ; m u) reports by its character and its modifiers: the
// key the console would report for it, its character changed by Shift and
// Ctrl as a keyboard changes it. `field` is the code, the shifted code and
// the base code.
void text_key(const int* field, int modifiers, std::vector<KeyEvent>& out) {
    const std::uint32_t state = modifier_state(modifiers);
    const bool shift = (state & ShiftPressed) != 0;
    const bool ctrl = (state & LeftCtrlPressed) != 0;
    const int code = shift && field[1] > 0 ? field[1] : field[0];
    switch (code) {
        case 27:
            return emit(byte_event(kEsc, state), out);
        case 13:
            return emit(byte_event(ctrl ? 10 : 13, state), out);
        case 9:
            return emit(byte_event(9, state), out);
        case 8:
        case 127:
            return emit(byte_event(0x7F, state), out);
        default:
            break;
    }
    if (code >= 32 && code < 127) {
        auto c = static_cast<unsigned char>(code);
        if (shift && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (ctrl) c = with_ctrl(c);
        if (c != 0) emit(byte_event(c, state), out);
        return;
    }
    if (code >= 57344 && code <= 63743) return kitty_keypad_key(code, modifiers, out);
    // A character beyond ASCII: no key of the US layout types it with Ctrl
    // or Alt.
    if (code >= 0xA0 && code <= 0x10FFFF && !(state & (LeftCtrlPressed | LeftAltPressed)))
        finish_utf8(static_cast<char32_t>(code), out);
}

// ESC [ parameters final, without intermediate bytes. Besides xterm's and
// rxvt's keys this knows st's, which outside keypad-transmit mode sends the
// editing functions themselves (delete character for Delete, erase for the
// shifted Home and End).
void csi_key(const unsigned char* bytes, std::size_t length, unsigned char final_byte,
             std::vector<KeyEvent>& out) {
    Parameters p;
    if (!parse_parameters(bytes, length, &p)) return;
    const int count = p.count;
    const int first = p.field[0][0];
    const int second = count >= 2 ? p.field[1][0] : 1;
    if (count >= 2 && p.field[1][1] == 3) return;  // a key released (kitty's event types)
    if (!valid_modifiers(second)) return;
    if (final_byte == 'u') {
        if (count >= 1) text_key(p.field[0], second, out);
        return;
    }
    if (final_byte == '~' && count == 3 && first == 27) {
        const int code[3] = {p.field[2][0], 0, 0};
        text_key(code, second, out);
        return;
    }
    if (count > 2) return;
    // A modified F3 is ESC [ 1 ; m R; any other two numbers before R are a
    // cursor position report.
    if (final_byte == 'R' && count == 2 && !(first == 1 && second >= 2)) return;
    switch (final_byte) {
        case '~':
            if (count == 0 || first == 200 || first == 201) return;  // the brackets of a paste
            return numbered_key(first, second, out);
        case '$':
        case '^':
        case '@': {
            if (count != 1) return;
            const int modifiers =
                final_byte == '$' ? kShift : (final_byte == '^' ? kCtrl : kCtrlShift);
            return numbered_key(first, modifiers, out);
        }
        default:
            break;
    }
    // The final letters below take no parameter or 1;m with a modifier;
    // only st's editing functions take a number of their own.
    const bool plain = count == 0;
    const bool modified = count == 2 && first == 1;
    const bool numbered = count == 1 && (final_byte == 'J' || final_byte == 'K' ||
                                         final_byte == 'h' || final_byte == 'l');
    if (!plain && !modified && !numbered) return;
    switch (final_byte) {
        case 'Z':
            if (plain) emit(key_down(VkTab, 9, ShiftPressed), out);
            return;
        case 'a':  // rxvt's shifted arrows
        case 'b':
        case 'c':
        case 'd':
            if (plain) letter_key(static_cast<unsigned char>(final_byte - 'a' + 'A'), kShift, out);
            return;
        case 'G':  // keypad 5 without Num Lock (the Linux console, PuTTY)
            return emit(keypad_five(second), out);
        case 'P':  // st's Delete; with a modifier, F1
            if (plain) return emit(cursor_block_key(VkDelete, 1), out);
            letter_key('P', second, out);
            return;
        case 'Q':
        case 'R':
        case 'S':
            if (!plain) letter_key(final_byte, second, out);
            return;
        case 'J':  // st: Shift+Home (2 J), Ctrl+End (J)
            if (plain) return emit(cursor_block_key(VkEnd, kCtrl), out);
            if (numbered && first == 2) emit(cursor_block_key(VkHome, kShift), out);
            return;
        case 'K':  // st: Shift+End (K), Shift+Delete (2 K)
            if (plain) return emit(cursor_block_key(VkEnd, kShift), out);
            if (numbered && first == 2) emit(cursor_block_key(VkDelete, kShift), out);
            return;
        case 'L':  // st: Ctrl+Insert, Ctrl+Delete
            if (plain) emit(cursor_block_key(VkInsert, kCtrl), out);
            return;
        case 'M':
            if (plain) emit(cursor_block_key(VkDelete, kCtrl), out);
            return;
        case 'h':  // st: Insert (4 h), Shift+Insert (4 l)
        case 'l':
            if (numbered && first == 4)
                emit(cursor_block_key(VkInsert, final_byte == 'h' ? 1 : kShift), out);
            return;
        default:
            letter_key(final_byte, second, out);
            return;
    }
}

// The keypad in application mode: ESC O and a letter for each key.
void keypad_key(unsigned char final_byte, std::vector<KeyEvent>& out) {
    static const char kKeypad[] = "pqrstuvwxymkjonlX";
    static const char kTyped[] = "0123456789-+*/.,=";
    for (std::size_t i = 0; kKeypad[i] != 0; ++i)
        if (kKeypad[i] == static_cast<char>(final_byte))
            return emit(byte_event(static_cast<unsigned char>(kTyped[i]), 0), out);
}

// ESC O [modifier] final; older xterms put the modifier there as a digit,
// or as 1;m.
void ss3_key(const unsigned char* bytes, std::size_t length, unsigned char final_byte,
             std::vector<KeyEvent>& out) {
    Parameters p;
    if (!parse_parameters(bytes, length, &p)) return;
    int modifiers = 1;
    if (p.count == 1 && p.field[0][1] == 0)
        modifiers = p.field[0][0];
    else if (p.count == 2 && p.field[0][0] == 1 && p.field[1][1] == 0)
        modifiers = p.field[1][0];
    else if (p.count != 0)
        return;
    if (!valid_modifiers(modifiers)) return;
    switch (final_byte) {
        case 'M':
            return emit(key_down(VkReturn, 13, modifier_state(modifiers) | EnhancedKey), out);
        case 'a':  // rxvt's Ctrl+arrows
        case 'b':
        case 'c':
        case 'd':
            letter_key(static_cast<unsigned char>(final_byte - 'a' + 'A'), kCtrl, out);
            return;
        default:
            break;
    }
    if (letter_key(final_byte, modifiers, out) || length > 0) return;
    keypad_key(final_byte, out);
}

// What the next byte does to the pending sequence.
enum class Step {
    More,      // it belongs to the sequence, which goes on
    Complete,  // it ends the sequence: one unit
    Broken,    // no sequence has it here: the ESC did not start one
};

bool in(unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
}

// rxvt ends its shifted keys in '$' after a single number, where the
// grammar has an intermediate byte.
bool rxvt_shifted(const TerminalKeyDecoder& d) {
    if (d.overlong || d.pending_count < 3) return false;
    for (std::size_t i = 2; i < d.pending_count; ++i)
        if (!in(d.pending[i], '0', '9')) return false;
    return true;
}

Step next_step(const TerminalKeyDecoder& d, unsigned char b) {
    if (d.pending[1] == 'O') {
        if (in(b, 0x40, 0x7E)) return Step::Complete;
        return in(b, 0x30, 0x3F) ? Step::More : Step::Broken;
    }
    // The Linux console's F1-F5: ESC [ [ and a letter.
    if (d.pending_count == 2 && b == '[') return Step::More;
    if (d.pending_count == 3 && d.pending[2] == '[')
        return in(b, 0x40, 0x7E) ? Step::Complete : Step::Broken;
    if (in(b, 0x30, 0x3F)) return d.intermediates ? Step::Broken : Step::More;
    if (b == '$' && !d.intermediates && rxvt_shifted(d)) return Step::Complete;
    if (in(b, 0x20, 0x2F)) return Step::More;
    return in(b, 0x40, 0x7E) ? Step::Complete : Step::Broken;
}

void hold(TerminalKeyDecoder& d, unsigned char b) {
    if (d.pending[1] == '[' && in(b, 0x20, 0x2F)) d.intermediates = true;
    if (d.pending_count < sizeof d.pending)
        d.pending[d.pending_count++] = b;
    else
        d.overlong = true;
}

void clear_pending(TerminalKeyDecoder& d) {
    d.pending_count = 0;
    d.intermediates = false;
    d.overlong = false;
}

// A complete unit, ended by the final byte: its key, or nothing.
void decode_unit(TerminalKeyDecoder& d, unsigned char final_byte, std::vector<KeyEvent>& out) {
    unsigned char body[sizeof d.pending];
    const std::size_t n = d.pending_count - 2;  // after ESC and '[' or 'O'
    for (std::size_t i = 0; i < n; ++i) body[i] = d.pending[i + 2];
    const unsigned char kind = d.pending[1];
    const bool whole = !d.overlong && !d.intermediates;  // no key has intermediate bytes
    clear_pending(d);
    if (!whole) return;
    if (kind == 'O') return ss3_key(body, n, final_byte, out);
    if (n == 1 && body[0] == '[') {
        if (in(final_byte, 'A', 'E')) emit(function_key(final_byte - 'A' + 1, 1), out);
        return;
    }
    csi_key(body, n, final_byte, out);
}

void feed_byte(TerminalKeyDecoder& d, unsigned char b, std::vector<KeyEvent>& out);

// The pending ESC started no complete sequence: it is the escape key, and
// the bytes held after it are keys of their own.
void give_up_sequence(TerminalKeyDecoder& d, std::vector<KeyEvent>& out) {
    unsigned char rest[sizeof d.pending];
    const std::size_t count = d.pending_count - 1;
    for (std::size_t i = 0; i < count; ++i) rest[i] = d.pending[i + 1];
    clear_pending(d);
    out.push_back(escape_key());
    for (std::size_t i = 0; i < count; ++i) feed_byte(d, rest[i], out);
}

void continue_sequence(TerminalKeyDecoder& d, unsigned char b, std::vector<KeyEvent>& out) {
    if (d.pending_count == 1) {
        if (b == '[' || b == 'O') {
            hold(d, b);
            return;
        }
        // Escape, and the byte is a key of its own; a second ESC starts
        // afresh, so that Escape typed just before a key's sequence is
        // Escape and that key.
        clear_pending(d);
        out.push_back(escape_key());
        feed_byte(d, b, out);
        return;
    }
    switch (next_step(d, b)) {
        case Step::More:
            hold(d, b);
            return;
        case Step::Complete:
            decode_unit(d, b, out);
            return;
        case Step::Broken:
            give_up_sequence(d, out);
            feed_byte(d, b, out);
            return;
    }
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

void feed_byte(TerminalKeyDecoder& d, unsigned char b, std::vector<KeyEvent>& out) {
    if (d.pending_count > 0) {
        continue_sequence(d, b, out);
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
    // The bytes held after the ESC hold no ESC of their own.
    if (decoder.pending_count > 0) give_up_sequence(decoder, out);
}

bool terminal_decoder_pending(const TerminalKeyDecoder& decoder) {
    return decoder.pending_count > 0;
}

}  // namespace cncsend
