#pragma once
// The one owner of the terminal on Linux. Everything that changes the
// terminal's settings or must be undone on the way out lives here: raw
// mode for key input and its restore on every exit (normal end, end
// signals, suspend), the numeric keypad, a hidden cursor shown again, the
// character set, the size and its change notices, and the cursor-position
// query. The screen backend and the key source use it; nothing else touches
// the terminal.

#include <cstddef>
#include <string>

#include "platform/keys.hpp"
#include "platform/posix/terminal_charset.hpp"

namespace cncsend {

inline constexpr char kShowCursor[] = "\x1b[?25h";
inline constexpr char kHideCursor[] = "\x1b[?25l";

// Input: standard input as a keyboard. Puts it in raw mode (no line
// buffering, no echo, signals still generated) and the keypad in numeric
// mode, and arranges their restore on every way out. False when standard
// input is no terminal or will not take the settings; asked once.
bool terminal_take_input();
// Called for a hang-up (the terminal window closed), from the signal
// handler: it must do only what is safe there.
void set_terminal_hang_up_handler(NotificationHandler handler, NotificationChange change);
// Bytes the cursor query read from the terminal that were no part of its
// report: keys typed ahead, in their order. Taking them empties the store.
void keep_typed_ahead(const char* bytes, std::size_t count);
bool terminal_typed_ahead_held();
std::string take_terminal_typed_ahead();

// Output: standard output as a screen.
bool terminal_output();
// The locale's character set: UTF-8, or the codeset nl_langinfo names.
bool terminal_utf8();
const char* terminal_codeset();
// True once after the terminal's size changed (and at the first call);
// the size itself, 80 x 24 when the terminal does not tell.
bool terminal_size_changed();
void terminal_size(int* rows, int* cols);
// True once after the terminal may show something other than what the
// program drew (it was suspended and continued).
bool terminal_contents_lost();
// The program hid the cursor (or showed it again): a hidden cursor is shown
// again however the program ends.
void note_cursor_hidden(bool hidden);
// Asks the terminal where its cursor is (0-based); false without an answer
// within kCursorQueryWaitMs, and at once where TERM is dumb or unset. Keys
// that arrive meanwhile are kept as typed ahead. The settings it needs
// meanwhile go back however the program ends.
inline constexpr int kCursorQueryWaitMs = 500;
bool ask_terminal_cursor(int* x, int* y);
// Writes all bytes to standard output; false on failure.
bool terminal_write(const char* bytes, std::size_t count);

}  // namespace cncsend
