/*
 * Implements an in-memory screen as a ScreenOps table installed through set_screen_ops. Every op
 * works on one file-scope MemoryScreen, so there is only ever one memory screen and each install
 * replaces it entirely. Each op except beep, write_raw, flush, settle and release fails while
 * is_screen is false, which is how redirected output is modelled. Writes, fills, scrolls, window
 * changes, beeps and flushes are logged to events in order for tests to check.
 */
#include "support/memory_screen.hpp"

#include <algorithm>

#include "console/console_screen.hpp"

namespace cncsend {

namespace {

// The single screen behind all the ops; references returned by the install functions and
// memory_screen point at it.
MemoryScreen screen{};

bool in_buffer(int x, int y) {
    return x >= 0 && y >= 0 && x < screen.width && y < screen.height;
}

// Row after row: the index is y * width + x. Callers must keep x and y inside the buffer.
MemoryCell& cell(int x, int y) {
    return screen.cells[static_cast<std::size_t>(y) * screen.width + x];
}

std::string where(int x, int y) {
    return std::to_string(x) + "," + std::to_string(y);
}

// The window is copied as stored; buffer size and cursor are narrowed to 16 bits.
bool get_info(ScreenInfo* info) {
    if (!screen.is_screen) return false;
    info->buffer_width = static_cast<std::int16_t>(screen.width);
    info->buffer_height = static_cast<std::int16_t>(screen.height);
    info->window_left = screen.window.left;
    info->window_top = screen.window.top;
    info->window_right = screen.window.right;
    info->window_bottom = screen.window.bottom;
    info->cursor_x = static_cast<std::int16_t>(screen.cursor_x);
    info->cursor_y = static_cast<std::int16_t>(screen.cursor_y);
    info->attribute = screen.attribute;
    return true;
}

bool get_cursor_visible(bool* visible) {
    if (!screen.is_screen) return false;
    *visible = screen.cursor_visible;
    return true;
}

bool set_cursor_visible(bool visible) {
    if (!screen.is_screen) return false;
    screen.cursor_visible = visible;
    return true;
}

bool set_cursor(int x, int y) {
    if (!screen.is_screen || !in_buffer(x, y)) return false;
    screen.cursor_x = x;
    screen.cursor_y = y;
    return true;
}

bool set_attribute(std::uint16_t attribute) {
    if (!screen.is_screen) return false;
    screen.attribute = attribute;
    return true;
}

// cell_writes_left -1 means no limit, 0 fails every write, and a positive count drops by one per
// successful write: set to 2, the third write fails. The run is cut at the row's end: width 80, x
// 78 and count 5 write 2 cells, and the event shows the cut text.
bool write_cells(int x, int y, const char* bytes, std::size_t count, std::uint16_t attribute) {
    if (!screen.is_screen || !in_buffer(x, y)) return false;
    if (screen.cell_writes_left == 0) return false;
    if (screen.cell_writes_left > 0) --screen.cell_writes_left;
    count = std::min(count, static_cast<std::size_t>(screen.width - x));
    for (std::size_t i = 0; i < count; ++i)
        cell(x + static_cast<int>(i), y) = {bytes[i], attribute};
    screen.events.push_back("write " + where(x, y) + " " + std::string(bytes, count));
    return true;
}

// Cut at the row's end like write_cells, but fills do not count against cell_writes_left.
bool fill_cells(int x, int y, std::size_t count, char byte, std::uint16_t attribute) {
    if (!screen.is_screen || !in_buffer(x, y)) return false;
    count = std::min(count, static_cast<std::size_t>(screen.width - x));
    for (std::size_t i = 0; i < count; ++i) cell(x + static_cast<int>(i), y) = {byte, attribute};
    screen.events.push_back("fill " + where(x, y) + " " + std::to_string(count));
    return true;
}

bool scroll_up(int top, int bottom, int lines, std::uint16_t attribute) {
    if (!screen.is_screen) return false;
    if (lines <= 0) return true;
    if (top > bottom || !in_buffer(0, top) || !in_buffer(0, bottom)) return false;
    const ScreenRect rect{0, static_cast<std::int16_t>(top),
                          static_cast<std::int16_t>(screen.width - 1),
                          static_cast<std::int16_t>(bottom)};
    const int height = rect.bottom - rect.top + 1;
    for (int y = rect.top; y <= rect.bottom; ++y)
        for (int x = rect.left; x <= rect.right; ++x)
            cell(x, y) = y + lines <= rect.bottom ? cell(x, y + lines) : MemoryCell{' ', attribute};
    screen.events.push_back("scroll " + std::to_string(rect.top) + "-" +
                            std::to_string(rect.bottom) + " " +
                            std::to_string(std::min(lines, height)));
    return true;
}

// Both corners must lie inside the buffer; the event records only the top and bottom rows.
bool set_window(const ScreenRect& window) {
    if (!screen.is_screen || !in_buffer(window.left, window.top) ||
        !in_buffer(window.right, window.bottom))
        return false;
    screen.window = window;
    screen.events.push_back("window " + std::to_string(window.top) + "-" +
                            std::to_string(window.bottom));
    return true;
}

void beep(unsigned, unsigned) {
    screen.events.push_back("beep");
}

bool write_raw(const char* bytes, std::size_t count) {
    screen.raw.append(bytes, count);
    return true;
}

void flush() {
    screen.events.push_back("flush");
}

void settle() {
    ++screen.settles;
}

void release() {
    ++screen.releases;
}

// Aggregate initialisation is positional, so these entries must follow the order of the ScreenOps
// members.
constexpr ScreenOps kMemoryScreen = {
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

// With window_rows negative the window runs to the buffer's last row: height 25 and top 0 give
// rows 0 to 24. Cells start as blanks in attribute 7.
MemoryScreen& install_memory_screen(int width, int height, int window_top, int window_rows) {
    release_console_state();
    if (window_rows < 0) window_rows = height - window_top;
    screen = MemoryScreen{};
    screen.is_screen = true;
    screen.width = width;
    screen.height = height;
    screen.window =
        ScreenRect{0, static_cast<std::int16_t>(window_top), static_cast<std::int16_t>(width - 1),
                   static_cast<std::int16_t>(window_top + window_rows - 1)};
    screen.cells.assign(static_cast<std::size_t>(width) * height, MemoryCell{' ', 7});
    screen.cursor_x = 0;
    screen.cursor_y = window_top;
    screen.cursor_visible = true;
    screen.attribute = 7;
    screen.cell_writes_left = -1;
    // Installed last, once the state is complete.
    set_screen_ops(&kMemoryScreen);
    return screen;
}

// A 1 by 1 buffer with is_screen false, so the screen ops fail and output can only collect in raw.
MemoryScreen& install_redirected_output() {
    install_memory_screen(1, 1);
    screen.is_screen = false;
    return screen;
}

void remove_memory_screen() {
    release_console_state();
    set_screen_ops(nullptr);
}

MemoryScreen& memory_screen() {
    return screen;
}

std::string screen_row(int y) {
    std::string row;
    for (int x = 0; x < screen.width; ++x) row += cell(x, y).byte;
    return row;
}

std::string screen_text(int y) {
    std::string row = screen_row(y);
    // An all-blank row gives npos, and npos + 1 wraps to 0, so the row becomes empty.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

MemoryCell screen_cell(int x, int y) {
    return cell(x, y);
}

// Cut at the right edge; only the bytes change, attributes stay, and no event is logged.
void put_screen_text(int x, int y, const std::string& text) {
    for (std::size_t i = 0; i < text.size() && x + static_cast<int>(i) < screen.width; ++i)
        cell(x + static_cast<int>(i), y).byte = text[i];
}

}  // namespace cncsend
