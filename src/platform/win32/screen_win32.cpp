// The screen device over the console screen-buffer calls. Cells go out
// through the wide calls, each byte as the character a console shows for it
// (console_glyphs), so that a control byte is a glyph in its cell wherever
// the console runs. Cell writes are held, as the terminal backend holds its
// output, and drawn when a console operation ends.

#include <windows.h>

#include <vector>

#include "platform/drawn_cells.hpp"
#include "platform/screen.hpp"
#include "platform/timer.hpp"
#include "platform/win32/console_glyphs.hpp"
#include "platform/win32/console_handles.hpp"
#include "platform/write_parts.hpp"

namespace cncsend {

namespace {

// Every console call is a round trip to the console's own process, and a
// job line would cost a dozen of them for a progress display that mostly
// stays the same. So the backend remembers what it last learnt of the
// console and what it drew, and asks again only after a while: the
// operator may resize or scroll the console, and that shows within
// kRecheckMs. The cursor is put in place when an operation ends, and only
// if it has to move.
constexpr std::int64_t kRecheckMs = 200;

struct Known {
    bool info = false;
    ScreenInfo screen{};  // the cursor in it is where the program wants it
    std::int64_t asked_at = 0;
    bool cursor_placed = true;  // the console's cursor is where the program wants it
    bool placed_known = false;  // and where it was put last
    int placed_x = 0;
    int placed_y = 0;
    bool visibility = false;  // both below are known
    bool visible = true;      // as the program wants it
    bool shown = true;        // as the console has it
};

Known known;
// The cells the program drew; those not shown yet are the held writes.
DrawnCells drawn;
int drawn_width = 0;  // the buffer size the record is made for
int drawn_height = 0;
bool cells_held = false;
// Set while the cursor is hidden by this program, so the end can show it.
bool cursor_hidden = false;

// Older consoles refuse a cell transfer much above 64 KB.
constexpr std::size_t kMaxBlockCells = 8192;

void forget_cells(int width, int height) {
    drawn.forget(width, height);
    drawn_width = width;
    drawn_height = height;
}

COORD cell(int x, int y) {
    return COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)};
}

bool in_window(int x, int y) {
    const ScreenInfo& s = known.screen;
    return x >= s.window_left && x <= s.window_right && y >= s.window_top && y <= s.window_bottom;
}

// The console scrolls its window to a cursor placed outside it.
void place_cursor() {
    if (known.cursor_placed) return;
    known.cursor_placed = true;
    const int x = known.screen.cursor_x;
    const int y = known.screen.cursor_y;
    if (known.placed_known && known.placed_x == x && known.placed_y == y) return;
    known.placed_known = SetConsoleCursorPosition(console_output_handle(), cell(x, y)) != FALSE;
    known.placed_x = x;
    known.placed_y = y;
    if (!known.placed_known || !in_window(x, y)) known.info = false;
}

// Cells in rows top to bottom, columns x to x + width - 1, in one call.
bool draw_block(int x, int top, int width, int bottom, const CHAR_INFO* cells) {
    SMALL_RECT target{static_cast<SHORT>(x), static_cast<SHORT>(top),
                      static_cast<SHORT>(x + width - 1), static_cast<SHORT>(bottom)};
    return WriteConsoleOutputW(console_output_handle(), cells, cell(width, bottom - top + 1),
                               cell(0, 0), &target) != FALSE;
}

void add_cells(std::vector<CHAR_INFO>& cells, const char* bytes, char fill, std::size_t count,
               std::uint16_t attribute) {
    const WCHAR* glyphs = console_glyphs();
    for (std::size_t i = 0; i < count; ++i) {
        CHAR_INFO c{};
        c.Char.UnicodeChar = glyphs[static_cast<unsigned char>(bytes ? bytes[i] : fill)];
        c.Attributes = attribute;
        cells.push_back(c);
    }
}

// The held cells reach the console. Runs of one width that stand one below
// the other (the rows of a cleared screen) go out as one block.
void draw_held_cells() {
    if (!cells_held) return;
    cells_held = false;
    const std::vector<DrawnCells::Run> runs = drawn.unshown_runs(drawn_width, drawn_height);
    std::vector<CHAR_INFO> block;
    for (std::size_t first = 0; first < runs.size();) {
        const DrawnCells::Run& top = runs[first];
        const std::size_t width = top.bytes.size();
        std::size_t last = first;
        while (last + 1 < runs.size() && runs[last + 1].x == top.x &&
               runs[last + 1].y == runs[last].y + 1 && runs[last + 1].bytes.size() == width &&
               (last - first + 2) * width <= kMaxBlockCells)
            ++last;
        block.clear();
        for (std::size_t i = first; i <= last; ++i)
            add_cells(block, runs[i].bytes.data(), 0, width, runs[i].attribute);
        if (draw_block(top.x, top.y, static_cast<int>(width), runs[last].y, block.data()))
            for (std::size_t i = first; i <= last; ++i)
                drawn.note_drawn(runs[i].x, runs[i].y, runs[i].bytes.data(), 0, width,
                                 runs[i].attribute);
        first = last + 1;
    }
}

// The screen changed in ways not known here: ask again, draw everything.
void forget_console() {
    draw_held_cells();
    place_cursor();
    known.info = false;
    known.placed_known = false;
    forget_cells(0, 0);
}

bool get_info(ScreenInfo* info) {
    if (known.info && monotonic_ms() - known.asked_at < kRecheckMs) {
        *info = known.screen;
        return true;
    }
    place_cursor();
    CONSOLE_SCREEN_BUFFER_INFO csbi{};
    if (!GetConsoleScreenBufferInfo(console_output_handle(), &csbi)) {
        known.info = false;
        return false;
    }
    const ScreenInfo fresh{csbi.dwSize.X,           csbi.dwSize.Y,           csbi.srWindow.Left,
                           csbi.srWindow.Top,       csbi.srWindow.Right,     csbi.srWindow.Bottom,
                           csbi.dwCursorPosition.X, csbi.dwCursorPosition.Y, csbi.wAttributes};
    // A new buffer size may have rewrapped the text. What the program wrote
    // before it goes out as written, as it would have at once.
    if (fresh.buffer_width != drawn_width || fresh.buffer_height != drawn_height) {
        draw_held_cells();
        forget_cells(fresh.buffer_width, fresh.buffer_height);
    }
    known.screen = fresh;
    known.info = true;
    known.placed_known = true;
    known.placed_x = fresh.cursor_x;
    known.placed_y = fresh.cursor_y;
    known.asked_at = monotonic_ms();
    *info = fresh;
    return true;
}

bool learn_visibility() {
    if (known.visibility) return true;
    CONSOLE_CURSOR_INFO cursor{};
    if (!GetConsoleCursorInfo(console_output_handle(), &cursor)) return false;
    known.visible = known.shown = cursor.bVisible != FALSE;
    known.visibility = true;
    return true;
}

bool get_cursor_visible(bool* visible) {
    if (!learn_visibility()) return false;
    *visible = known.visible;
    return true;
}

// Held like the cells: the line editor hides the cursor while it redraws
// an answer and shows it again before it waits, which the console need not
// see.
bool set_cursor_visible(bool visible) {
    if (!learn_visibility()) return false;
    known.visible = visible;
    return true;
}

void show_cursor_as_wanted() {
    if (!known.visibility || known.shown == known.visible) return;
    // The cursor keeps its size; only its visibility changes.
    CONSOLE_CURSOR_INFO cursor{};
    const HANDLE out = console_output_handle();
    if (!GetConsoleCursorInfo(out, &cursor)) return;
    cursor.bVisible = known.visible ? TRUE : FALSE;
    if (!SetConsoleCursorInfo(out, &cursor)) return;
    known.shown = known.visible;
    cursor_hidden = !known.shown;
}

bool set_cursor(int x, int y) {
    ScreenInfo info{};
    if (!get_info(&info)) return SetConsoleCursorPosition(console_output_handle(), cell(x, y));
    // What the console refuses.
    if (x < 0 || y < 0 || x >= info.buffer_width || y >= info.buffer_height) return false;
    if (x == known.screen.cursor_x && y == known.screen.cursor_y) return true;
    known.screen.cursor_x = static_cast<std::int16_t>(x);
    known.screen.cursor_y = static_cast<std::int16_t>(y);
    known.cursor_placed = false;
    return true;
}

bool set_attribute(std::uint16_t attribute) {
    if (known.info && known.screen.attribute == attribute) return true;
    if (!SetConsoleTextAttribute(console_output_handle(), attribute)) return false;
    known.screen.attribute = attribute;
    return true;
}

// Whether the cells lie where the program's record of the screen can hold
// them: it covers the buffer once its size is known.
bool can_hold(int x, int y, std::size_t count) {
    return x >= 0 && y >= 0 && y < drawn_height &&
           static_cast<std::size_t>(x) + count <= static_cast<std::size_t>(drawn_width);
}

// A write the record cannot hold goes out at once, after the held ones.
bool draw_now(int x, int y, const char* bytes, char fill, std::size_t count,
              std::uint16_t attribute) {
    draw_held_cells();
    std::vector<CHAR_INFO> cells;
    add_cells(cells, bytes, fill, count, attribute);
    return draw_block(x, y, static_cast<int>(count), y, cells.data());
}

bool put_cells(int x, int y, const char* bytes, char fill, std::size_t count,
               std::uint16_t attribute) {
    if (count == 0 || drawn.already_drawn(x, y, bytes, fill, count, attribute)) return true;
    if (!can_hold(x, y, count)) return draw_now(x, y, bytes, fill, count, attribute);
    drawn.note_drawn(x, y, bytes, fill, count, attribute, 0);
    cells_held = true;
    return true;
}

bool write_cells(int x, int y, const char* bytes, std::size_t count, std::uint16_t attribute) {
    return put_cells(x, y, bytes, 0, count, attribute);
}

bool fill_cells(int x, int y, std::size_t count, char byte, std::uint16_t attribute) {
    return put_cells(x, y, nullptr, byte, count, attribute);
}

bool blank_rows(const ScreenRect& rect, int first, int last, std::uint16_t attribute) {
    bool ok = true;
    const auto width = static_cast<std::size_t>(rect.right - rect.left + 1);
    for (int row = last; row >= first; --row)
        ok = fill_cells(rect.left, row, width, ' ', attribute) && ok;
    return ok;
}

// The console moves its cells at once; held cells of the rows move with
// them in the record and are drawn where they then stand.
bool scroll_up(int top, int bottom, int lines, std::uint16_t attribute) {
    if (lines <= 0) return true;
    ScreenInfo info{};
    if (!get_info(&info) || top < 0 || top > bottom || bottom >= info.buffer_height) return false;
    const ScreenRect rect{0, static_cast<std::int16_t>(top),
                          static_cast<std::int16_t>(info.buffer_width - 1),
                          static_cast<std::int16_t>(bottom)};
    const int height = rect.bottom - rect.top + 1;
    if (lines >= height) return blank_rows(rect, rect.top, rect.bottom, attribute);
    drawn.scroll_up(rect.top, rect.bottom, lines, attribute);
    SMALL_RECT source{rect.left, static_cast<SHORT>(rect.top + lines), rect.right, rect.bottom};
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = attribute;
    // Without a clip rectangle the rows the move leaves behind are filled
    // with the blank, and they are exactly the lines bottom rows.
    const bool moved = ScrollConsoleScreenBufferW(console_output_handle(), &source, nullptr,
                                                  cell(rect.left, rect.top), &blank) != FALSE;
    // The record no longer matches a console that did not move.
    if (!moved) forget_console();
    return moved;
}

// The window moves at once; the held cells stand at buffer positions and
// do not mind.
bool set_window(const ScreenRect& window) {
    SMALL_RECT rect{window.left, window.top, window.right, window.bottom};
    place_cursor();
    known.info = false;
    return SetConsoleWindowInfo(console_output_handle(), TRUE, &rect) != FALSE;
}

// The tone sounds at once, held cells or not.
void beep(unsigned frequency, unsigned milliseconds) {
    Beep(frequency, milliseconds);
}

bool write_raw(const char* bytes, std::size_t count) {
    // Raw output goes where the cursor is, and moves it.
    forget_console();
    const auto write_part = [](const char* part, std::size_t size) -> long {
        DWORD written = 0;
        if (!WriteFile(console_output_handle(), part, static_cast<DWORD>(size), &written,
                       nullptr)) {
            errno = EIO;  // no interrupted call: nothing to try again
            return -1;
        }
        return static_cast<long>(written);
    };
    return write_all_parts(write_part, bytes, count);
}

// The console keeps its own cells across a resize: ending an operation and
// settling before a wait are the same here.
void flush() {
    draw_held_cells();
    show_cursor_as_wanted();
    place_cursor();
}

void release() {
    flush();
    // A hidden cursor would stay hidden in the console after the program.
    if (cursor_hidden) {
        known.visible = true;
        show_cursor_as_wanted();
    }
}

const ScreenOps win32_screen_ops = {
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
    flush,
    release,
};

}  // namespace

const ScreenOps& native_screen_ops() {
    return win32_screen_ops;
}

}  // namespace cncsend
