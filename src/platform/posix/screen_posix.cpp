// The screen of a VT terminal on standard output. The terminal's screen is
// both the window and the whole buffer; lines scrolled off its top go to the
// terminal's own scrollback. The terminal cannot be asked where its cursor is
// without a round trip, so the cursor is learned once and tracked from then
// on. Output of one console operation is collected and reaches the terminal
// in one write() at flush.

#include <cstdio>
#include <string>

#include "platform/code_page_437.hpp"
#include "platform/drawn_cells.hpp"
#include "platform/posix/terminal.hpp"
#include "platform/screen.hpp"

namespace cncsend {

namespace {

constexpr std::uint16_t kDefaultAttribute = 7;

struct Terminal {
    bool started;
    bool utf8;
    int rows;
    int cols;
    // The width and height the program draws in. While the program's
    // screen fills the terminal, a terminal made narrower or lower shows
    // its top left part, as a console window smaller than its buffer does,
    // so the program's fixed positions stay where they are (the cells out
    // of sight are held, not written anywhere else) and return whole when
    // it grows.
    int width;
    int height;
    // Where the program wants the cursor, and where the terminal has it.
    int cursor_x;
    int cursor_y;
    int at_x;
    int at_y;
    bool at_known;  // false also while the terminal holds a wrap after the last column
    bool visible;
    // The rows down to the lowest that holds a character the program drew:
    // the shell's prompt goes below them at the end.
    int text_rows;
    std::uint16_t attribute;        // for new text
    std::uint16_t drawn_attribute;  // what the terminal's SGR state is
    std::string out;
};

Terminal term{};
// Used when the terminal is not UTF-8.
TerminalGlyphs narrow_glyphs;

// What the terminal shows of the program's drawing; forgotten at next use
// when stale.
DrawnCells drawn;
bool drawn_stale = true;

DrawnCells& drawn_cells() {
    if (drawn_stale) {
        drawn.forget(term.width, term.height);
        drawn_stale = false;
    }
    return drawn;
}

// The colours and cursor visibility the terminal has are unknown: the next
// output sets them again.
constexpr std::uint16_t kUnknownAttribute = 0xFFFF;

void append_number(int value) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d", value);
    term.out.append(text, static_cast<std::size_t>(n));
}

void redraw_held_cells();
void relearn_cursor();

// Every console operation asks for the screen's size; the terminal tells
// when it changes, so the kernel is asked again only then. It also tells
// when it may show something other than what the program drew: the
// program was suspended (Ctrl+Z) and continued, and the shell wrote its
// lines meanwhile.
void read_size() {
    const bool lost = terminal_contents_lost();
    const bool changed = terminal_size_changed();
    if (!changed && !lost && term.cols != 0) return;
    const int old_cols = term.cols;
    const int old_rows = term.rows;
    terminal_size(&term.rows, &term.cols);
    if (term.rows > 0x7FFF) term.rows = 0x7FFF;
    if (term.cols > 0x7FFF) term.cols = 0x7FFF;
    const bool resized = old_cols != 0 && (old_cols != term.cols || old_rows != term.rows);
    if (lost) {
        term.drawn_attribute = kUnknownAttribute;
        if (!term.visible) term.out += kHideCursor;  // the suspend showed it
    }
    const bool whole = drawn_cells().whole();
    if ((resized || lost) && whole) {
        // The program drew the whole screen (the transfer screen). The
        // terminal may have moved, cut or rewrapped it (GNU screen moves it
        // down when its window grows), or the shell wrote over it: every
        // cell is drawn again where the program put it, as far as the
        // terminal shows it.
        if (term.cols > term.width) term.width = term.cols;
        if (term.rows > term.height) term.height = term.rows;
        drawn_cells().resize(term.width, term.height, kDefaultAttribute);
        term.at_known = false;
        redraw_held_cells();
    } else if (!whole) {
        // Lines the program wrote among the shell's are the terminal's to
        // rewrap; the program's text goes on at the new size.
        term.width = term.cols;
        term.height = term.rows;
        drawn_stale = true;
        // The shell's lines moved the cursor: only the terminal knows where.
        if (lost) relearn_cursor();
    }
    if (term.cursor_x >= term.width) term.cursor_x = term.width - 1;
    if (term.cursor_y >= term.height) term.cursor_y = term.height - 1;
}

bool start() {
    if (term.started) return true;
    if (!terminal_output()) return false;
    term = Terminal{};
    term.started = true;
    term.utf8 = terminal_utf8();
    if (!term.utf8) narrow_glyphs = terminal_glyphs(terminal_codeset());
    term.visible = true;
    term.attribute = kDefaultAttribute;
    term.drawn_attribute = kDefaultAttribute;
    read_size();
    relearn_cursor();
    return true;
}

// Asks the terminal where its cursor is. Without an answer the safest
// guess is the start of the last row: output then scrolls the screen
// rather than overwriting it.
void relearn_cursor() {
    int x = 0, y = 0;
    if (!ask_terminal_cursor(&x, &y)) {
        x = 0;
        y = term.rows - 1;
    }
    term.cursor_x = x < 0 ? 0 : (x >= term.cols ? term.cols - 1 : x);
    term.cursor_y = y < 0 ? 0 : (y >= term.rows ? term.rows - 1 : y);
    term.at_x = term.cursor_x;
    term.at_y = term.cursor_y;
    // Output still held was meant for where the terminal had the cursor
    // before; it positions afresh.
    term.at_known = term.out.empty();
}

void go_to(int x, int y) {
    if (term.at_known && term.at_x == x && term.at_y == y) return;
    if (x >= term.cols || y >= term.rows) {
        // Beyond a narrowed or lowered terminal: the cursor waits at its
        // last column or row.
        go_to(x < term.cols ? x : term.cols - 1, y < term.rows ? y : term.rows - 1);
        term.at_known = false;
        return;
    }
    if (term.at_known && term.at_y == y && x == 0) {
        term.out += '\r';
    } else {
        term.out += "\x1b[";
        append_number(y + 1);
        term.out += ';';
        append_number(x + 1);
        term.out += 'H';
    }
    term.at_x = x;
    term.at_y = y;
    term.at_known = true;
}

// Colour numbers of the attribute's bit order (blue, green, red) as the
// terminal counts them (red, green, blue).
int ansi_colour(unsigned nibble) {
    return ((nibble & 4) ? 1 : 0) | ((nibble & 2) ? 2 : 0) | ((nibble & 1) ? 4 : 0);
}

void use_attribute(std::uint16_t attribute) {
    if (attribute == term.drawn_attribute) return;
    term.out += "\x1b[0";
    if (attribute != kDefaultAttribute) {
        const unsigned fg = attribute & 0xF;
        const unsigned bg = (attribute >> 4) & 0xF;
        term.out += ';';
        append_number(((fg & 8) ? 90 : 30) + ansi_colour(fg));
        term.out += ';';
        append_number(((bg & 8) ? 100 : 40) + ansi_colour(bg));
    }
    term.out += 'm';
    term.drawn_attribute = attribute;
}

void append_glyph(unsigned char byte) {
    if (!term.utf8) {
        term.out += narrow_glyphs[byte];
        return;
    }
    const char32_t c = cp437_to_unicode(byte);
    if (c < 0x80) {
        term.out += static_cast<char>(c);
    } else if (c < 0x800) {
        term.out += static_cast<char>(0xC0 | (c >> 6));
        term.out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        term.out += static_cast<char>(0xE0 | (c >> 12));
        term.out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        term.out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool in_screen(int x, int y) {
    return x >= 0 && y >= 0 && x < term.width && y < term.height;
}

// How many of count cells from (x, y) rightwards the terminal shows.
std::size_t shown_part(int x, int y, std::size_t count) {
    if (x >= term.cols || y >= term.rows) return 0;
    return count < static_cast<std::size_t>(term.cols - x)
               ? count
               : static_cast<std::size_t>(term.cols - x);
}

void after_drawing(std::size_t count) {
    term.at_x += static_cast<int>(count);
    // After the last column the terminal holds a pending wrap whose effect
    // differs between terminals: the next output positions afresh.
    if (term.at_x >= term.cols) term.at_known = false;
}

bool get_info(ScreenInfo* info) {
    if (!start()) return false;
    read_size();
    info->buffer_width = static_cast<std::int16_t>(term.width);
    info->buffer_height = static_cast<std::int16_t>(term.height);
    info->window_left = 0;
    info->window_top = 0;
    info->window_right = static_cast<std::int16_t>(term.width - 1);
    info->window_bottom = static_cast<std::int16_t>(term.height - 1);
    info->cursor_x = static_cast<std::int16_t>(term.cursor_x);
    info->cursor_y = static_cast<std::int16_t>(term.cursor_y);
    info->attribute = term.attribute;
    return true;
}

bool get_cursor_visible(bool* visible) {
    if (!start()) return false;
    *visible = term.visible;
    return true;
}

bool set_cursor_visible(bool visible) {
    if (!start()) return false;
    if (visible == term.visible) return true;
    term.out += visible ? kShowCursor : kHideCursor;
    term.visible = visible;
    note_cursor_hidden(!visible);
    return true;
}

bool set_cursor(int x, int y) {
    if (!start() || !in_screen(x, y)) return false;
    term.cursor_x = x;
    term.cursor_y = y;
    return true;
}

bool set_attribute(std::uint16_t attribute) {
    if (!start()) return false;
    term.attribute = attribute;
    return true;
}

void note_text(int y, const char* bytes, std::size_t count) {
    if (y < term.text_rows) return;
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != ' ') {
            term.text_rows = y + 1;
            return;
        }
}

void draw_bytes(int x, int y, const char* bytes, std::size_t count, std::uint16_t attribute) {
    note_text(y, bytes, count);
    go_to(x, y);
    use_attribute(attribute);
    for (std::size_t i = 0; i < count; ++i) append_glyph(static_cast<unsigned char>(bytes[i]));
    after_drawing(count);
}

void redraw_held_cells() {
    for (const DrawnCells::Run& run : drawn_cells().unshown_runs(term.cols, term.rows)) {
        draw_bytes(run.x, run.y, run.bytes.data(), run.bytes.size(), run.attribute);
        drawn_cells().note_drawn(run.x, run.y, run.bytes.data(), 0, run.bytes.size(),
                                 run.attribute);
    }
}

bool write_cells(int x, int y, const char* bytes, std::size_t count, std::uint16_t attribute) {
    if (!start() || !in_screen(x, y)) return false;
    if (count > static_cast<std::size_t>(term.width - x))
        count = static_cast<std::size_t>(term.width - x);
    const std::size_t shown = shown_part(x, y, count);
    if (count == 0 || drawn_cells().already_drawn(x, y, bytes, 0, count, attribute, shown))
        return true;
    if (shown > 0) draw_bytes(x, y, bytes, shown, attribute);
    drawn_cells().note_drawn(x, y, bytes, 0, count, attribute, shown);
    return true;
}

bool fill_cells(int x, int y, std::size_t count, char byte, std::uint16_t attribute) {
    if (!start() || !in_screen(x, y)) return false;
    if (count > static_cast<std::size_t>(term.width - x))
        count = static_cast<std::size_t>(term.width - x);
    const std::size_t shown = shown_part(x, y, count);
    if (count == 0 || drawn_cells().already_drawn(x, y, nullptr, byte, count, attribute, shown))
        return true;
    drawn_cells().note_drawn(x, y, nullptr, byte, count, attribute, shown);
    if (shown == 0) return true;
    note_text(y, &byte, 1);
    go_to(x, y);
    use_attribute(attribute);
    if (byte == ' ' && x + static_cast<int>(shown) == term.cols) {
        term.out += "\x1b[K";  // erase to the end of the row, in the current colours
        return true;
    }
    for (std::size_t i = 0; i < shown; ++i) append_glyph(static_cast<unsigned char>(byte));
    after_drawing(shown);
    return true;
}

bool scroll_up(const ScreenRect& rect, int lines, std::uint16_t attribute) {
    if (!start() || lines <= 0) return false;
    // Only whole rows scroll on a terminal.
    if (rect.left != 0 || rect.right != term.width - 1 || rect.top < 0 || rect.top > rect.bottom ||
        rect.bottom >= term.height)
        return false;
    const int height = rect.bottom - rect.top + 1;
    if (lines > height) lines = height;
    drawn_cells().scroll_up(rect.top, rect.bottom, lines, attribute);
    if (term.text_rows > rect.top && term.text_rows <= rect.bottom + 1)
        term.text_rows = term.text_rows - lines > rect.top ? term.text_rows - lines : rect.top;
    if (rect.bottom >= term.rows) {
        // Rows out of sight take part, which the terminal cannot scroll:
        // what it shows is drawn again from the held cells.
        drawn_cells().resize(term.width, term.height, kDefaultAttribute);
        term.at_known = false;
        redraw_held_cells();
        return true;
    }
    use_attribute(attribute);
    const bool whole_screen = rect.top == 0 && rect.bottom == term.rows - 1;
    if (!whole_screen) {
        // A scrolling margin; setting and clearing it sends the cursor home.
        term.out += "\x1b[";
        append_number(rect.top + 1);
        term.out += ';';
        append_number(rect.bottom + 1);
        term.out += 'r';
        term.at_known = false;
    }
    go_to(0, rect.bottom);
    // Line feeds on the bottom row scroll the way the terminal scrolls its own
    // output, so what leaves the top of the screen reaches the scrollback.
    term.out.append(static_cast<std::size_t>(lines), '\n');
    if (!whole_screen) {
        term.out += "\x1b[r";
        term.at_known = false;
    }
    return true;
}

bool set_window(const ScreenRect& window) {
    // The window is the whole buffer: it can only stay where it is.
    return start() && window.left == 0 && window.top == 0 && window.right == term.width - 1 &&
           window.bottom == term.height - 1;
}

void beep(unsigned, unsigned) {
    if (start()) term.out += '\a';
}

long write_raw(const char* bytes, std::size_t count) {
    drawn_stale = true;
    return terminal_write(bytes, count) ? static_cast<long>(count) : -1;
}

void write_out() {
    if (!term.started) return;
    go_to(term.cursor_x, term.cursor_y);
    if (!term.out.empty()) terminal_write(term.out.data(), term.out.size());
    term.out.clear();
}

// A cursor that only moved is sent with the next output, or before the
// program waits: a progress display that positions and then prints costs
// one write instead of two.
void flush() {
    if (!term.out.empty()) write_out();
}

// A shell's prompt starts where the cursor is left, and a shell does not
// start it on a new line of its own as a console's command interpreter
// does: the cursor goes to the start of the line below what the program
// drew, scrolling when that was the last row.
void leave_cursor_below_drawing() {
    int row = term.cursor_x == 0 ? term.cursor_y : term.cursor_y + 1;
    if (row < term.text_rows) row = term.text_rows;
    term.cursor_x = 0;
    term.cursor_y = row < term.rows ? row : term.rows - 1;
    if (row < term.rows) return;
    go_to(0, term.rows - 1);
    term.out += '\n';
}

void release() {
    if (!term.started) return;
    leave_cursor_below_drawing();
    if (!term.visible) term.out += kShowCursor;
    use_attribute(kDefaultAttribute);
    write_out();
    note_cursor_hidden(false);
    term = Terminal{};
}

void settle() {
    // A resize while the program waits is drawn at once.
    if (term.started) read_size();
    // Where a hidden cursor waits does not matter: only output goes out.
    if (term.started && !term.visible && term.out.empty()) return;
    write_out();
}

constexpr ScreenOps kVtScreen = {
    get_info,
    get_cursor_visible,
    set_cursor_visible,
    set_cursor,
    set_attribute,
    write_cells,
    fill_cells,
    scroll_up,
    set_window,
    beep,
    write_raw,
    flush,
    settle,
    release,
};

}  // namespace

const ScreenOps& native_screen_ops() {
    return kVtScreen;
}

}  // namespace cncsend
