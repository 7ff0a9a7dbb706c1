#pragma once
// Turns the bytes a terminal sends for key presses into key events: plain
// bytes, control bytes, escape sequences of the cursor block and the
// function keys (with the modifiers the terminal reports), the keypad in
// application mode, xterm's modifyOtherKeys and the `CSI code ; m u` form,
// and UTF-8 text as code page 437 characters.
//
// Sequences are read by the terminals' grammar, not from a list: a control
// sequence (ESC [, parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F,
// a final byte 0x40-0x7E) or an SS3 sequence (ESC O and one byte, xterm's
// modifier digits allowed before it) is one unit. A unit this decoder knows
// is that key; one it does not know (the Menu key, F13 and up, a report of
// the terminal) is dropped whole. Two dialects stretch the grammar: the
// Linux console's F1-F5 (ESC [ [ and a letter) and rxvt's shifted keys,
// which end in '$' after a single number (ESC [ 7 $).
//
// Escape wins every doubt: an ESC that does not start a complete unit is
// the escape key, and the bytes after it are keys of their own. ESC ESC is
// the escape key and decoding starts afresh at the second ESC, so Escape
// typed just before a key's sequence is never lost (urxvt's Alt+Left,
// ESC ESC [ D, is Escape and Left). Alt as an ESC before a letter is Escape
// and the letter.
//
// Pure: the terminal backend feeds what it reads and, when no byte has
// followed for a short while, tells the decoder that the pause ended the
// input, which is how a lone ESC is told from the start of a sequence.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/keys.hpp"

namespace cncsend {

// For a terminal that is not UTF-8: entry i is the code page 437 byte that
// the terminal's byte 0x80 + i stands for, 0 for none (the byte is dropped).
using TypedUpperBytes = std::array<unsigned char, 128>;

struct TerminalKeyDecoder {
    unsigned char pending[32];  // an escape sequence not yet complete, ESC first
    std::size_t pending_count;
    bool intermediates;     // the pending control sequence is past its parameters
    bool overlong;          // it outgrew `pending`: its further bytes are not kept
    char32_t code_point;    // a UTF-8 character not yet complete
    int utf8_missing;       // continuation bytes still expected
    bool utf8;              // the terminal speaks UTF-8
    TypedUpperBytes upper;  // else its bytes from 0x80 up
};

// Milliseconds of silence after which a pending ESC stands for itself.
constexpr std::uint32_t kEscapeTimeoutMs = 50;

// Without a table, the bytes of a terminal that is not UTF-8 are taken as
// code page 437.
TerminalKeyDecoder make_terminal_key_decoder(bool utf8, const TypedUpperBytes* upper = nullptr);

// Appends one key-down event per complete key to out.
void decode_terminal_bytes(TerminalKeyDecoder& decoder, const unsigned char* bytes,
                           std::size_t count, std::vector<KeyEvent>& out);

// The input paused: a pending ESC becomes the escape key, and the bytes of
// an unfinished sequence after it keys of their own.
void flush_terminal_decoder(TerminalKeyDecoder& decoder, std::vector<KeyEvent>& out);

// True while bytes wait for the rest of their key.
bool terminal_decoder_pending(const TerminalKeyDecoder& decoder);

}  // namespace cncsend
