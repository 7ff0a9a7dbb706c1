#pragma once
// Random key input as terminals make it, with an oracle for the terminal
// key decoder: interleavings of the key sequences of real terminals, of
// well-formed sequences that are no key of the console, of typed bytes and
// of lone ESCs, with pauses, cut into reads at random points. Used by the
// decoder's property test and by its fuzz target.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/keys.hpp"

namespace cncsend::test {

// The key codes of decoded events, one per key, as poll_key hands them
// over: "ESC" for 27, "x3B" for the extended key 3B, "SP" for a blank,
// decimal for other control bytes and bytes above 126, "none" for an
// event that gives no key.
std::string key_codes_text(const std::vector<KeyEvent>& events);

// One key or sequence of a terminal.
struct TerminalKey {
    const char* bytes;
    const char* codes;  // what it gives, as key_codes_text writes it
};

struct TerminalKeys {
    const char* terminal;
    std::vector<TerminalKey> keys;
};

// xterm, urxvt, st, PuTTY, the Linux console, a VT220, tmux, GNU screen,
// VTE and konsole (with kitty's CSI u form): what each sends for the
// console's keys, and for keys the console does not have (codes "").
const std::vector<TerminalKeys>& terminal_key_tables();

// A source of choices: a number below the bound given (the bound is at
// least 1).
using Choose = std::function<std::uint32_t(std::uint32_t bound)>;

struct KeyStreamItem {
    enum Kind { Known, Unknown, Typed, LoneEscape } kind;
    std::string bytes;
    std::string codes;  // what it gives on its own
    bool pause_after;   // the input pauses past the ESC deadline after it
};

// A random stream of `items` items for a UTF-8 terminal or one that is
// not. A lone ESC is followed by a pause, or by an item that cannot
// continue it into a sequence (a typed '[' or 'O' could).
std::vector<KeyStreamItem> random_key_stream(const Choose& choose, std::size_t items, bool utf8);

// A well-formed control or SS3 sequence that is no key of the console.
std::string random_unknown_sequence(const Choose& choose);

// Decodes the stream, cut into reads at random points, the decoder told of
// each pause, and holds the result against the oracle: each item gives on
// its own what it says (a lone ESC exactly one Escape, an unknown sequence
// nothing), and the stream gives the items' keys in their order. Empty
// when it holds, else what went wrong.
std::string check_key_stream(const std::vector<KeyStreamItem>& stream, const Choose& choose,
                             bool utf8);

}  // namespace cncsend::test
