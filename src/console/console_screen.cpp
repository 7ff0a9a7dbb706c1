/*
 * Draws program text into the screen buffer through screen_ops, keeping the view (the buffer's
 * full width over the visible window's rows), the scroll region and a deferred wrap in one lazily
 * created ConsoleState. console_write builds a Writer from the screen's cursor and attribute,
 * write_text batches printable bytes and acts on control bytes, draw_batch writes runs row by row
 * with scroll making room, and finish_writer places the cursor, moves the window if the region
 * slid and rereads the view. Each operation ends by flushing to the device unless
 * hold_console_output is in effect.
 */
#include "console/console_screen.hpp"

#include <algorithm>

#include "console/console_channel.hpp"
#include "console/print_format.hpp"
#include "platform/screen.hpp"
#include "platform/timer.hpp"

namespace cncsend {

namespace {

// Set while the caller collects several console operations into one
// output to the device.
bool output_held = false;

// One console operation is complete: its output goes to the device.
void end_console_operation() {
    if (!output_held) screen_ops().flush();
}

constexpr std::uint16_t kDefaultAttribute = 7;
// add_to_batch draws the batch first when a run would not fit.
constexpr std::size_t kBatchSize = 1024;

ConsoleState* state = nullptr;

// A buffer 120 columns wide with window rows 300 to 329 gives the view {0, 300, 119, 329}; a
// failed read leaves an all-zero view, which view_present treats as absent. view_read is set
// either way, so console_view reads only once and finish_writer refreshes it.
void read_view() {
    ConsoleState& s = console_state();
    ScreenInfo info{};
    if (screen_ops().get_info(&info))
        s.view = ConsoleView{0, info.window_top, static_cast<std::int16_t>(info.buffer_width - 1),
                             info.window_bottom};
    else
        s.view = ConsoleView{};
    s.view_read = true;
}

std::uint16_t current_attribute() {
    ScreenInfo info{};
    return screen_ops().get_info(&info) ? info.attribute : kDefaultAttribute;
}

void set_console_column(std::int32_t column) {
    console_channel().column = column;
}

// The text writer of one console_write: the area in buffer coordinates, the
// cursor, and the batch of bytes not yet drawn.
struct Writer {
    std::int32_t left;
    std::int32_t right;
    std::int32_t region_top;
    std::int32_t region_bottom;
    // True when the region covers fewer rows than the view; scroll then moves only the region's
    // rows.
    bool restricted;
    std::int32_t buffer_width;
    std::int32_t buffer_height;
    std::uint16_t attribute;
    // Cursor in buffer coordinates; it reaches the screen only in finish_writer.
    std::int32_t x;
    std::int32_t y;
    // Set when scroll slid the region down, so finish_writer moves the window onto it.
    bool region_moved;
    char batch[kBatchSize];
    std::size_t count;
    std::int32_t planned_x;  // where x stands once the batch is drawn
};

void blank_rows(const Writer& w, std::int32_t top, std::int32_t bottom) {
    for (std::int32_t row = bottom; row >= top; --row)
        screen_ops().fill_cells(w.left, row, static_cast<std::size_t>(w.right - w.left + 1), ' ',
                                w.attribute);
}

// y always ends on the region's last row. With a buffer 300 rows high, region rows 0 to 24 and 3
// lines, 275 rows lie below, so the region becomes rows 3 to 27 and nothing scrolls; with the
// region at 276 to 299 the whole buffer scrolls up 3.
void scroll(Writer& w, std::int32_t lines) {
    const ScreenOps& ops = screen_ops();
    if (!w.restricted) {
        const std::int32_t below = w.buffer_height - w.region_bottom - 1;
        if (below > 0) {
            // Rows below the window come into view before anything scrolls.
            const std::int32_t k = std::min(lines, below);
            w.region_top += k;
            w.region_bottom += k;
            w.region_moved = true;
            lines -= k;
        }
        if (lines > 0) {
            const bool region_is_buffer =
                w.region_top == 0 && w.region_bottom == w.buffer_height - 1;
            if (lines >= w.buffer_height && !region_is_buffer) {
                blank_rows(w, w.region_top, w.region_bottom);
            } else {
                ops.scroll_up(0, w.buffer_height - 1, lines, w.attribute);
            }
        }
    } else {
        // The view spans the buffer's whole width: only rows scroll.
        ops.scroll_up(w.region_top, w.region_bottom, lines, w.attribute);
    }
    w.y = w.region_bottom;
}

// The overshoot is the line count: y two rows past the region scrolls 2 lines.
void scroll_if_below(Writer& w) {
    if (w.y > w.region_bottom) scroll(w, w.y - w.region_bottom);
}

// Runs end at the right edge: with columns 0 to 79, x at 75 and 10 bytes, 5 go on this row and 5
// start the next. A failed write_cells drops the rest. No scroll follows the last run, so filling
// the region's last cell leaves y one row below it.
void draw_batch(Writer& w) {
    std::size_t done = 0;
    while (done < w.count) {
        scroll_if_below(w);
        const std::size_t room = static_cast<std::size_t>(w.right - w.x + 1);
        const std::size_t run = std::min(w.count - done, room);
        if (!screen_ops().write_cells(w.x, w.y, w.batch + done, run, w.attribute)) break;
        w.x += static_cast<std::int32_t>(run);
        if (w.x > w.right) {
            w.x = w.left;
            ++w.y;
        }
        done += run;
    }
    w.count = 0;
    w.planned_x = w.x;
}

void add_to_batch(Writer& w, char byte, std::size_t repeat) {
    if (w.count + repeat > kBatchSize) draw_batch(w);
    for (std::size_t i = 0; i < repeat; ++i) {
        w.batch[w.count++] = byte;
        // planned_x follows the columns as if each byte were already drawn, wrapping as draw_batch
        // does, so tab stops are reckoned from where the text will stand.
        if (++w.planned_x > w.right) w.planned_x = w.left;
    }
}

void write_text(Writer& w, const char* bytes, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) {
        const char byte = bytes[i];
        switch (byte) {
            case '\a':
                // Sounds before the batch ahead of it is drawn.
                screen_ops().beep(1000, 250);
                break;
            case '\b':
                draw_batch(w);
                // Backspace stops at the left edge; it never goes back to the previous row.
                if (w.x > w.left) --w.x;
                w.planned_x = w.x;
                break;
            case '\t':
                // Pads to the next multiple of 8 from the left edge: planned_x 3 columns in gives
                // 5 spaces, 8 columns in gives 8.
                add_to_batch(w, ' ', static_cast<std::size_t>(8 - (w.planned_x - w.left) % 8));
                break;
            case '\n':
                draw_batch(w);
                w.x = w.left;
                // The row may now lie below the region; the next draw or the end of write_text
                // scrolls it into place.
                ++w.y;
                w.planned_x = w.x;
                break;
            case '\r':
                draw_batch(w);
                w.x = w.left;
                w.planned_x = w.x;
                break;
            default:
                add_to_batch(w, byte, 1);
                break;
        }
    }
    // A trailing line feed scrolls at once, but a batch that fills the last cell does not, which
    // console_write turns into a deferred wrap.
    if (w.count > 0)
        draw_batch(w);
    else
        scroll_if_below(w);
}

void pass_through(const char* bytes, std::uint32_t length) {
    screen_ops().write_raw(bytes, length);  // output that fails has nowhere to be reported
}

// When screen info cannot be read, an 80 by 25 buffer is assumed with the cursor at the region's
// top-left cell.
void make_writer(Writer* w, const ConsoleView& view, ScrollRegion region) {
    // The batch is filled before it is read: clearing its kilobyte would
    // cost more than the few bytes most writes bring.
    w->region_moved = false;
    w->count = 0;
    w->left = view.left;
    w->right = view.right;
    // View top 300 and region {0, 24} give buffer rows 300 to 324.
    w->region_top = view.top + region.first;
    w->region_bottom = view.top + region.last;
    w->restricted = w->region_top != view.top || w->region_bottom != view.bottom;
    ScreenInfo info{};
    if (screen_ops().get_info(&info)) {
        w->buffer_width = info.buffer_width;
        w->buffer_height = info.buffer_height;
        w->x = info.cursor_x;
        w->y = info.cursor_y;
        w->attribute = info.attribute;
    } else {
        w->buffer_width = 80;
        w->buffer_height = 25;
        w->x = w->left;
        w->y = w->region_top;
        w->attribute = kDefaultAttribute;
    }
    w->planned_x = w->x;
}

// The cursor moves on the screen only here; the window follows the region.
void finish_writer(const Writer& w) {
    const ScreenOps& ops = screen_ops();
    ops.set_cursor(w.x, w.y);
    if (w.region_moved)
        ops.set_window(ScreenRect{
            static_cast<std::int16_t>(w.left), static_cast<std::int16_t>(w.region_top),
            static_cast<std::int16_t>(w.right), static_cast<std::int16_t>(w.region_bottom)});
    // The window may have moved, so the stored view is read again.
    read_view();
    end_console_operation();
}

}  // namespace

ConsoleState& console_state() {
    if (!state) {
        state = new ConsoleState{};
        state->region = ScrollRegion{-1, -1};
    }
    return *state;
}

// The lower layers are released before the state itself; the next console_state call creates a
// fresh one.
void release_console_state() {
    screen_ops().release();
    release_console_channel();
    release_print_format_state();
    delete state;
    state = nullptr;
}

const ConsoleView& console_view() {
    if (!console_state().view_read) read_view();
    return console_state().view;
}

// A view one column wide or one row high also counts as absent, as does the all-zero view of a
// failed read.
bool view_present(const ConsoleView& view) {
    return view.left != view.right && view.top != view.bottom;
}

ConsoleSize console_size() {
    const ConsoleView& view = console_view();
    if (!view_present(view)) return ConsoleSize{80, 25};
    return ConsoleSize{view.right - view.left + 1, view.bottom - view.top + 1};
}

ScrollRegion scroll_region() {
    ConsoleState& s = console_state();
    // Fixed once: a view 25 rows high gives {0, 24}, and a later resize leaves it as it is.
    if (s.region.first == -1) s.region = ScrollRegion{0, console_size().height - 1};
    return s.region;
}

CursorPosition cursor_position() {
    const ConsoleView& view = console_view();
    ScreenInfo info{};
    if (!screen_ops().get_info(&info)) return CursorPosition{0, 0};
    if (!view_present(view)) return CursorPosition{info.cursor_x, info.cursor_y};
    // Buffer coordinates become 1-based view coordinates; without a view they are returned as the
    // buffer gives them.
    return CursorPosition{info.cursor_x + 1 - view.left, info.cursor_y + 1 - view.top};
}

std::int32_t cursor_column() {
    return cursor_position().column;
}

std::uint32_t move_cursor(std::int32_t row, std::int32_t column, std::int32_t visibility) {
    const ScrollRegion region = scroll_region();
    // With region {0, 24} rows 1 to 25 are valid; columns run from 1 to the view's width.
    const bool row_valid = row == 0 || (row >= region.first + 1 && row <= region.last + 1);
    const bool column_valid = column == 0 || (column >= 1 && column <= console_size().width);
    // The retry with both 0 keeps the position but still applies the visibility and returns the
    // result.
    if (!row_valid || !column_valid) return move_cursor(0, 0, visibility);

    const std::int32_t given_column = column;
    if (row == 0 || column == 0) {
        // Only a coordinate kept needs the cursor: the progress display
        // gives both, twice per job line.
        const CursorPosition at = cursor_position();
        if (row == 0) row = at.row;
        if (column == 0) column = at.column;
    }

    const ScreenOps& ops = screen_ops();
    bool was_visible = false;
    if (!ops.get_cursor_visible(&was_visible)) was_visible = false;

    const ConsoleView& view = console_view();
    std::int32_t x = column;
    std::int32_t y = row;
    if (view_present(view)) {
        x = column + view.left - 1;
        y = row + view.top - 1;
    }
    if (visibility >= 0) ops.set_cursor_visible(visibility != 0);
    // An explicit move cancels any deferred wrap.
    console_state().pending_wrap = false;
    ops.set_cursor(x, y);
    end_console_operation();
    // Only a given column sets the channel's 0-based column; a kept one leaves it unchanged.
    if (given_column != 0) set_console_column(given_column - 1);

    // Only the low 8 bits of each fit: column 10, row 5 and a visible cursor give 0x1050A.
    return (static_cast<std::uint32_t>(column) & 0xFF) |
           ((static_cast<std::uint32_t>(row) & 0xFF) << 8) | (was_visible ? kCursorWasVisible : 0);
}

void clear_screen(std::int32_t mode) {
    const ConsoleView view = console_view();
    if (!view_present(view) || mode == 1) return;
    std::int32_t first = 0;
    std::int32_t last = view.bottom - view.top;
    if (mode == 2 || mode == kModeOmitted) {
        const ScrollRegion region = scroll_region();
        first = region.first;
        last = region.last;
    }
    const std::uint16_t attribute = current_attribute();
    const ScreenOps& ops = screen_ops();
    for (std::int32_t row = last; row >= first; --row)
        ops.fill_cells(view.left, view.top + row,
                       static_cast<std::size_t>(view.right - view.left + 1), ' ', attribute);
    // The cursor goes to the first cleared row's left cell.
    ops.set_cursor(view.left, view.top + first);
    console_state().pending_wrap = false;
    end_console_operation();
    set_console_column(0);
}

void console_write(const char* bytes, std::uint32_t length, std::uint32_t flags) {
    // The flag lets an empty write still carry out a deferred line feed.
    if (length == 0 && (flags & kWriteDeferredLineFeed) == 0) return;
    ConsoleState& s = console_state();
    // Only a view read earlier counts here: a write never asks for it.
    if (!s.view_read || !view_present(s.view)) {
        pass_through(bytes, length);
        return;
    }
    Writer writer;
    make_writer(&writer, s.view, scroll_region());
    Writer* w = &writer;
    // The line feed held back by the previous write happens before this one's text.
    if (s.pending_wrap) {
        s.pending_wrap = false;
        w->x = w->left;
        ++w->y;
        scroll_if_below(*w);
        w->planned_x = w->x;
    }
    write_text(*w, bytes, length);

    if (w->x == w->left && w->y == w->region_bottom + 1) {
        // Filling the region's last cell does not scroll until more follows.
        s.pending_wrap = true;
        w->x = w->right;
        w->y = w->region_bottom;
    } else {
        scroll_if_below(*w);
    }
    finish_writer(writer);
}

void settle_screen() {
    screen_ops().settle();
}

void console_pause(std::uint32_t milliseconds) {
    settle_screen();
    sleep_ms(milliseconds);
}

void hold_console_output() {
    output_held = true;
}

void send_console_output() {
    output_held = false;
    screen_ops().flush();
}

void console_beep() {
    screen_ops().beep(1000, 250);
    end_console_operation();
}

void console_scroll(std::int32_t lines) {
    const ConsoleView view = console_view();
    if (!view_present(view) || lines <= 0) return;
    Writer writer;
    make_writer(&writer, view, scroll_region());
    scroll(writer, lines);
    finish_writer(writer);
}

void set_text_colour(std::int32_t foreground, std::int32_t background) {
    std::uint16_t attribute = current_attribute();
    // The low 4 bits hold the foreground and the next 4 the background: attribute 0x07 with 14 and
    // 1 becomes 0x1E; any value outside 0 to 15 keeps its part.
    if (foreground >= 0 && foreground < 16)
        attribute = static_cast<std::uint16_t>((attribute & ~0x0Fu) | foreground);
    if (background >= 0 && background < 16)
        attribute = static_cast<std::uint16_t>((attribute & ~0xF0u) | (background << 4));
    screen_ops().set_attribute(attribute);
}

}  // namespace cncsend
