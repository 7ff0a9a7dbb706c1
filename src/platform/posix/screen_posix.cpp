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

// What the program has drawn and where, and what the terminal has of it:
// the screen as this backend models it.
struct ScreenModel {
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

ScreenModel model{};
// Used when the terminal is not UTF-8.
TerminalGlyphs narrow_glyphs;

// What the terminal shows of the program's drawing; forgotten at next use
// when stale.
DrawnCells drawn;
bool drawn_stale = true;

DrawnCells& drawn_cells() {
    if (drawn_stale) {
        drawn.forget(model.width, model.height);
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
    model.out.append(text, static_cast<std::size_t>(n));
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
    if (!changed && !lost && model.cols != 0) return;
    const int old_cols = model.cols;
    const int old_rows = model.rows;
    terminal_size(&model.rows, &model.cols);
    if (model.rows > 0x7FFF) model.rows = 0x7FFF;
    if (model.cols > 0x7FFF) model.cols = 0x7FFF;
    const bool resized = old_cols != 0 && (old_cols != model.cols || old_rows != model.rows);
    if (lost) {
        model.drawn_attribute = kUnknownAttribute;
        if (!model.visible) model.out += kHideCursor;  // the suspend showed it
    }
    const bool whole = drawn_cells().whole();
    if ((resized || lost) && whole) {
        // The program drew the whole screen (the transfer screen). The
        // terminal may have moved, cut or rewrapped it (GNU screen moves it
        // down when its window grows), or the shell wrote over it: every
        // cell is drawn again where the program put it, as far as the
        // terminal shows it.
        if (model.cols > model.width) model.width = model.cols;
        if (model.rows > model.height) model.height = model.rows;
        drawn_cells().resize(model.width, model.height, kDefaultAttribute);
        model.at_known = false;
        redraw_held_cells();
    } else if (!whole) {
        // Lines the program wrote among the shell's are the terminal's to
        // rewrap; the program's text goes on at the new size.
        model.width = model.cols;
        model.height = model.rows;
        drawn_stale = true;
        // The shell's lines moved the cursor: only the terminal knows where.
        if (lost) relearn_cursor();
    }
    if (model.cursor_x >= model.width) model.cursor_x = model.width - 1;
    if (model.cursor_y >= model.height) model.cursor_y = model.height - 1;
}

bool start() {
    if (model.started) return true;
    if (!terminal_output()) return false;
    model = ScreenModel{};
    model.started = true;
    model.utf8 = terminal_utf8();
    if (!model.utf8) narrow_glyphs = terminal_glyphs(terminal_codeset());
    model.visible = true;
    model.attribute = kDefaultAttribute;
    model.drawn_attribute = kDefaultAttribute;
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
        y = model.rows - 1;
    }
    model.cursor_x = x < 0 ? 0 : (x >= model.cols ? model.cols - 1 : x);
    model.cursor_y = y < 0 ? 0 : (y >= model.rows ? model.rows - 1 : y);
    model.at_x = model.cursor_x;
    model.at_y = model.cursor_y;
    // Output still held was meant for where the terminal had the cursor
    // before; it positions afresh.
    model.at_known = model.out.empty();
}

void go_to(int x, int y) {
    if (model.at_known && model.at_x == x && model.at_y == y) return;
    if (x >= model.cols || y >= model.rows) {
        // Beyond a narrowed or lowered terminal: the cursor waits at its
        // last column or row.
        go_to(x < model.cols ? x : model.cols - 1, y < model.rows ? y : model.rows - 1);
        model.at_known = false;
        return;
    }
    if (model.at_known && model.at_y == y && x == 0) {
        model.out += '\r';
    } else {
        model.out += "\x1b[";
        append_number(y + 1);
        model.out += ';';
        append_number(x + 1);
        model.out += 'H';
    }
    model.at_x = x;
    model.at_y = y;
    model.at_known = true;
}

// Colour numbers of the attribute's bit order (blue, green, red) as the
// terminal counts them (red, green, blue).
int ansi_colour(unsigned nibble) {
    return ((nibble & 4) ? 1 : 0) | ((nibble & 2) ? 2 : 0) | ((nibble & 1) ? 4 : 0);
}

void use_attribute(std::uint16_t attribute) {
    if (attribute == model.drawn_attribute) return;
    model.out += "\x1b[0";
    if (attribute != kDefaultAttribute) {
        const unsigned fg = attribute & 0xF;
        const unsigned bg = (attribute >> 4) & 0xF;
        model.out += ';';
        append_number(((fg & 8) ? 90 : 30) + ansi_colour(fg));
        model.out += ';';
        append_number(((bg & 8) ? 100 : 40) + ansi_colour(bg));
    }
    model.out += 'm';
    model.drawn_attribute = attribute;
}

void append_glyph(unsigned char byte) {
    if (!model.utf8) {
        model.out += narrow_glyphs[byte];
        return;
    }
    const char32_t c = cp437_to_unicode(byte);
    if (c < 0x80) {
        model.out += static_cast<char>(c);
    } else if (c < 0x800) {
        model.out += static_cast<char>(0xC0 | (c >> 6));
        model.out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        model.out += static_cast<char>(0xE0 | (c >> 12));
        model.out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        model.out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool in_screen(int x, int y) {
    return x >= 0 && y >= 0 && x < model.width && y < model.height;
}

// How many of count cells from (x, y) rightwards the terminal shows.
std::size_t shown_part(int x, int y, std::size_t count) {
    if (x >= model.cols || y >= model.rows) return 0;
    return count < static_cast<std::size_t>(model.cols - x)
               ? count
               : static_cast<std::size_t>(model.cols - x);
}

void after_drawing(std::size_t count) {
    model.at_x += static_cast<int>(count);
    // After the last column the terminal holds a pending wrap whose effect
    // differs between terminals: the next output positions afresh.
    if (model.at_x >= model.cols) model.at_known = false;
}

bool get_info(ScreenInfo* info) {
    if (!start()) return false;
    read_size();
    info->buffer_width = static_cast<std::int16_t>(model.width);
    info->buffer_height = static_cast<std::int16_t>(model.height);
    info->window_left = 0;
    info->window_top = 0;
    info->window_right = static_cast<std::int16_t>(model.width - 1);
    info->window_bottom = static_cast<std::int16_t>(model.height - 1);
    info->cursor_x = static_cast<std::int16_t>(model.cursor_x);
    info->cursor_y = static_cast<std::int16_t>(model.cursor_y);
    info->attribute = model.attribute;
    return true;
}

bool get_cursor_visible(bool* visible) {
    if (!start()) return false;
    *visible = model.visible;
    return true;
}

bool set_cursor_visible(bool visible) {
    if (!start()) return false;
    if (visible == model.visible) return true;
    model.out += visible ? kShowCursor : kHideCursor;
    model.visible = visible;
    note_cursor_hidden(!visible);
    return true;
}

bool set_cursor(int x, int y) {
    if (!start() || !in_screen(x, y)) return false;
    model.cursor_x = x;
    model.cursor_y = y;
    return true;
}

bool set_attribute(std::uint16_t attribute) {
    if (!start()) return false;
    model.attribute = attribute;
    return true;
}

void note_text(int y, const char* bytes, std::size_t count) {
    if (y < model.text_rows) return;
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != ' ') {
            model.text_rows = y + 1;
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
    for (const DrawnCells::Run& run : drawn_cells().unshown_runs(model.cols, model.rows)) {
        draw_bytes(run.x, run.y, run.bytes.data(), run.bytes.size(), run.attribute);
        drawn_cells().note_drawn(run.x, run.y, run.bytes.data(), 0, run.bytes.size(),
                                 run.attribute);
    }
}

bool write_cells(int x, int y, const char* bytes, std::size_t count, std::uint16_t attribute) {
    if (!start() || !in_screen(x, y)) return false;
    if (count > static_cast<std::size_t>(model.width - x))
        count = static_cast<std::size_t>(model.width - x);
    const std::size_t shown = shown_part(x, y, count);
    if (count == 0 || drawn_cells().already_drawn(x, y, bytes, 0, count, attribute, shown))
        return true;
    if (shown > 0) draw_bytes(x, y, bytes, shown, attribute);
    drawn_cells().note_drawn(x, y, bytes, 0, count, attribute, shown);
    return true;
}

bool fill_cells(int x, int y, std::size_t count, char byte, std::uint16_t attribute) {
    if (!start() || !in_screen(x, y)) return false;
    if (count > static_cast<std::size_t>(model.width - x))
        count = static_cast<std::size_t>(model.width - x);
    const std::size_t shown = shown_part(x, y, count);
    if (count == 0 || drawn_cells().already_drawn(x, y, nullptr, byte, count, attribute, shown))
        return true;
    drawn_cells().note_drawn(x, y, nullptr, byte, count, attribute, shown);
    if (shown == 0) return true;
    note_text(y, &byte, 1);
    go_to(x, y);
    use_attribute(attribute);
    if (byte == ' ' && x + static_cast<int>(shown) == model.cols) {
        model.out += "\x1b[K";  // erase to the end of the row, in the current colours
        return true;
    }
    for (std::size_t i = 0; i < shown; ++i) append_glyph(static_cast<unsigned char>(byte));
    after_drawing(shown);
    return true;
}

bool scroll_up(int top, int bottom, int lines, std::uint16_t attribute) {
    if (!start()) return false;
    if (lines <= 0) return true;
    if (top < 0 || top > bottom || bottom >= model.height) return false;
    const ScreenRect rect{0, static_cast<std::int16_t>(top),
                          static_cast<std::int16_t>(model.width - 1),
                          static_cast<std::int16_t>(bottom)};
    const int height = rect.bottom - rect.top + 1;
    if (lines > height) lines = height;
    drawn_cells().scroll_up(rect.top, rect.bottom, lines, attribute);
    if (model.text_rows > rect.top && model.text_rows <= rect.bottom + 1)
        model.text_rows = model.text_rows - lines > rect.top ? model.text_rows - lines : rect.top;
    if (rect.bottom >= model.rows) {
        // Rows out of sight take part, which the terminal cannot scroll:
        // what it shows is drawn again from the held cells.
        drawn_cells().resize(model.width, model.height, kDefaultAttribute);
        model.at_known = false;
        redraw_held_cells();
        return true;
    }
    use_attribute(attribute);
    const bool whole_screen = rect.top == 0 && rect.bottom == model.rows - 1;
    if (!whole_screen) {
        // A scrolling margin; setting and clearing it sends the cursor home.
        model.out += "\x1b[";
        append_number(rect.top + 1);
        model.out += ';';
        append_number(rect.bottom + 1);
        model.out += 'r';
        model.at_known = false;
    }
    go_to(0, rect.bottom);
    // Line feeds on the bottom row scroll the way the terminal scrolls its own
    // output, so what leaves the top of the screen reaches the scrollback.
    model.out.append(static_cast<std::size_t>(lines), '\n');
    if (!whole_screen) {
        model.out += "\x1b[r";
        model.at_known = false;
    }
    return true;
}

bool set_window(const ScreenRect& window) {
    // The window is the whole buffer: it can only stay where it is.
    return start() && window.left == 0 && window.top == 0 && window.right == model.width - 1 &&
           window.bottom == model.height - 1;
}

void beep(unsigned, unsigned) {
    if (start()) model.out += '\a';
}

bool write_raw(const char* bytes, std::size_t count) {
    drawn_stale = true;
    return terminal_write(bytes, count);
}

void send_held_output() {
    if (!model.started) return;
    go_to(model.cursor_x, model.cursor_y);
    if (!model.out.empty()) terminal_write(model.out.data(), model.out.size());
    model.out.clear();
}

// A cursor that only moved is sent with the next output, or before the
// program waits: a progress display that positions and then prints costs
// one write instead of two.
void flush() {
    if (!model.out.empty()) send_held_output();
}

// A shell's prompt starts where the cursor is left, and a shell does not
// start it on a new line of its own as a console's command interpreter
// does: the cursor goes to the start of the line below what the program
// drew, scrolling when that was the last row.
void leave_cursor_below_drawing() {
    int row = model.cursor_x == 0 ? model.cursor_y : model.cursor_y + 1;
    if (row < model.text_rows) row = model.text_rows;
    model.cursor_x = 0;
    model.cursor_y = row < model.rows ? row : model.rows - 1;
    if (row < model.rows) return;
    go_to(0, model.rows - 1);
    model.out += '\n';
}

void release() {
    if (!model.started) return;
    leave_cursor_below_drawing();
    if (!model.visible) model.out += kShowCursor;
    use_attribute(kDefaultAttribute);
    send_held_output();
    note_cursor_hidden(false);
    model = ScreenModel{};
}

void settle() {
    // A resize while the program waits is drawn at once.
    if (model.started) read_size();
    // Where a hidden cursor waits does not matter: only output goes out.
    if (model.started && !model.visible && model.out.empty()) return;
    send_held_output();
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
