/*
 * Reads typed answers at the console: a line editor turns key codes into edits of a text and its
 * echo on screen, and the console channel's read operation hands keys or standard input to the
 * channel layer. read_console_line waits for each key with wait_for_key, takes it with poll_key,
 * turns it into a code with key_code and applies it with act_on_key, which keeps the editor's
 * insertion point and the screen cursor in step through advance_cursor. All cursor arithmetic goes
 * through advanced, which walks a position along wrapped screen lines of a given width.
 * prompt_input ties these together: it installs the read operation, prints the prompt and makes
 * the typed line the source of the next fields.
 */
#include "console/line_input.hpp"

#include <cstring>
#include <new>

#include "channels/channel.hpp"
#include "channels/input_source.hpp"
#include "console/console_channel.hpp"
#include "console/console_screen.hpp"
#include "console/keyboard.hpp"
#include "console/print.hpp"
#include "platform/file_system.hpp"
#include "platform/keys.hpp"

namespace cncsend {

namespace {

constexpr std::int32_t kEnter = 13;
constexpr std::int32_t kCtrlEnter = 10;
constexpr std::int32_t kBackspace = 8;
constexpr std::int32_t kTab = 9;
constexpr std::int32_t kEscape = 27;
constexpr std::int32_t kHome = extended_key(0x47);
constexpr std::int32_t kUp = extended_key(0x48);
constexpr std::int32_t kLeft = extended_key(0x4B);
constexpr std::int32_t kRight = extended_key(0x4D);
constexpr std::int32_t kEnd = extended_key(0x4F);
constexpr std::int32_t kDown = extended_key(0x50);
constexpr std::int32_t kDelete = extended_key(0x53);

constexpr unsigned char kSoftCursor = 255;

// Division rounded toward negative infinity, unlike C++'s truncation: floor_div(-1, 80) is -1, not
// 0, so a step back from column 1 lands on the row above.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Where a position ends up after distance characters on lines of width.
CursorPosition advanced(CursorPosition from, std::int64_t distance, std::int32_t width) {
    // Works on a 0-based offset from the start of the row: with width 80, column 78 row 5 and
    // distance 5 give offset 82, one row down, column 3 row 6; column 2 with distance -3 gives
    // offset -2, so row 4 column 79.
    const std::int64_t q = from.column - 1 + distance;
    const std::int64_t rows = floor_div(q, width);
    return CursorPosition{static_cast<std::int32_t>(q - rows * width + 1),
                          static_cast<std::int32_t>(from.row + rows)};
}

// The line being typed and where in it the next byte goes; width and height are the console size
// taken once when reading starts, and visibility is what move_cursor gets after each key (1 shows
// the console cursor, 0 keeps it hidden while the soft cursor is drawn).
struct LineEditor {
    std::string text;
    std::size_t p;  // insertion point
    std::int32_t width;
    std::int32_t height;
    std::int32_t visibility;  // while editing
};

// Each editing step that writes begins with this; read_console_line sets ed.visibility again after
// the key.
void hide_cursor() {
    move_cursor(0, 0, 0);
}

// The screen cursor must stand on the insertion point; everything from there to the end of the
// text is rewritten, so the tail moves right on screen too.
void insert_bytes(LineEditor& ed, const std::string& bytes) {
    hide_cursor();
    const CursorPosition start = cursor_position();
    const bool at_end = ed.p == ed.text.size();
    const std::size_t n = bytes.size();
    ed.text.insert(ed.p, bytes);
    const std::size_t length = ed.text.size();
    console_write(ed.text.data() + ed.p, static_cast<std::uint32_t>(length - ed.p), 0);
    const CursorPosition after = cursor_position();
    // At the end only the new bytes were written, so the cursor goes n cells past where the write
    // began.
    if (at_end) {
        advance_cursor(start.column, start.row, static_cast<std::int64_t>(n));
    } else {
        // Where the rewritten tail ends if the screen did not move; a cell past the screen's last
        // means it scrolled and start is a row too low. With width 80, height 25, start at column
        // 79 row 25 and 5 bytes written, the end is column 4 row 26, so the cursor moves back from
        // the post-write position by the tail after the inserted bytes. Column 1 of the row below
        // the screen is not taken as a scroll.
        const CursorPosition end =
            advanced(start, static_cast<std::int64_t>(length - ed.p), ed.width);
        const bool scrolled =
            end.row > ed.height + 1 || (end.row == ed.height + 1 && end.column > 1);
        if (scrolled)
            advance_cursor(after.column, after.row,
                           -static_cast<std::int64_t>(length - (ed.p + n)));
        else
            advance_cursor(start.column, start.row, static_cast<std::int64_t>(n));
    }
    ed.p += n;
}

// The shifted tail followed by count blanks overwrites the cells the old tail used; the cursor
// then returns to at, which must be the insertion point's screen position.
void delete_bytes(LineEditor& ed, std::size_t count, CursorPosition at) {
    hide_cursor();
    ed.text.erase(ed.p, count);
    std::string shown = ed.text.substr(ed.p);
    shown.append(count, ' ');
    console_write(shown.data(), static_cast<std::uint32_t>(shown.size()), 0);
    move_cursor(at.row, at.column, -1);
}

void act_on_key(LineEditor& ed, std::int32_t code, CursorPosition at) {
    const auto p = static_cast<std::int64_t>(ed.p);
    const auto length = static_cast<std::int64_t>(ed.text.size());
    // Codes 32 to 255 are inserted as one byte each; lower control codes are handled by the switch
    // or ignored.
    if (code >= 32 && code <= 255) {
        insert_bytes(ed, std::string(1, static_cast<char>(code)));
        return;
    }
    switch (code) {
        case kTab:
            // Pads with blanks to the next multiple of 8 counted from the start of the text, not
            // from the screen column: at p 3 five blanks go in, at p 8 a full eight.
            insert_bytes(ed, std::string(((ed.p + 8) & ~std::size_t{7}) - ed.p, ' '));
            break;
        case kBackspace:
            // The cursor steps back first and its new position is read from the console, so a
            // backspace from column 1 deletes at the end of the row above.
            if (ed.p > 0) {
                --ed.p;
                advance_cursor(at.column, at.row, -1);
                delete_bytes(ed, 1, cursor_position());
            }
            break;
        case kDelete:
            // At the end of the text there is nothing to delete, so it only beeps.
            if (ed.p == ed.text.size())
                console_beep();
            else
                delete_bytes(ed, 1, at);
            break;
        case kEscape:
            // Returns to the start of the text, blanks every cell it used and leaves the cursor
            // there with the text empty; an empty line only moves the cursor.
            advance_cursor(at.column, at.row, -p);
            if (!ed.text.empty()) {
                hide_cursor();
                const CursorPosition start = cursor_position();
                const std::string blanks(ed.text.size(), ' ');
                ed.p = 0;
                ed.text.clear();
                console_write(blanks.data(), static_cast<std::uint32_t>(blanks.size()), 0);
                move_cursor(start.row, start.column, -1);
            }
            break;
        case kHome:
            advance_cursor(at.column, at.row, -p);
            ed.p = 0;
            break;
        case kEnd:
            advance_cursor(at.column, at.row, length - p);
            ed.p = ed.text.size();
            break;
        case kLeft:
            if (ed.p > 0) {
                --ed.p;
                advance_cursor(at.column, at.row, -1);
            }
            break;
        case kRight:
            if (p < length) {
                ++ed.p;
                advance_cursor(at.column, at.row, 1);
            }
            break;
        case kUp:
            // Up and down move by one screen width, the same column a row away, and only when the
            // new insertion point stays inside the text.
            if (p >= ed.width) {
                ed.p -= static_cast<std::size_t>(ed.width);
                advance_cursor(at.column, at.row, -ed.width);
            }
            break;
        case kDown:
            if (p + ed.width <= length) {
                ed.p += static_cast<std::size_t>(ed.width);
                advance_cursor(at.column, at.row, ed.width);
            }
            break;
        // Enter and Ctrl+Enter come here as well and change nothing; read_console_line ends on
        // them, so neither becomes part of the returned text.
        default:
            break;  // Insert too: the editor always inserts
    }
}

// The soft cursor: a cell drawn over the insertion point, and what it hid.
void draw_at(CursorPosition at, unsigned char byte) {
    // read_console_line draws byte 255 at the insertion point before each wait and afterwards puts
    // back the byte of the text at p, or a blank past its end.
    const char cell = static_cast<char>(byte);
    console_write(&cell, 1, 0);
    move_cursor(at.row, at.column, -1);
}

// Turns poll_key's string back into a key code: two bytes are 255 and x, giving extended_key(x).
// The string must not be empty.
std::int32_t key_code(const std::string& key) {
    if (key.size() == 2) return extended_key(static_cast<unsigned char>(key[1]));
    return static_cast<unsigned char>(key[0]);
}

// Fills up to count bytes of buffer, zeroes the rest and sets count to the bytes delivered; every
// path returns Success.
int read_console(Channel& ch, char* buffer, std::size_t& count) {
    const std::size_t wanted = count;
    // Without the keyboard the bytes come straight from standard input, however many it gives.
    if (!key_event_ops().take_keyboard()) {
        const std::size_t got = read_standard_input(buffer, wanted);
        std::memset(buffer + got, 0, wanted - got);
        count = got;
        return Success;
    }
    // Key bytes not yet delivered stay in the channel's ConsoleKeyBuffer between calls, so the two
    // bytes of an extended key may be split over two reads and still arrive in order.
    auto* keys = static_cast<ConsoleKeyBuffer*>(ch.device);
    constexpr std::uint32_t kSize = sizeof keys->bytes;
    std::size_t delivered = 0;
    while (delivered < wanted) {
        if (keys->count == 0) {
            wait_for_key();
            const std::string key = poll_key();
            // If poll_key still gives nothing, the read ends with what it has.
            if (key.empty()) break;
            // Unread bytes sit at the end of the buffer.
            std::memcpy(keys->bytes + kSize - key.size(), key.data(), key.size());
            keys->count = static_cast<std::uint32_t>(key.size());
        }
        // The next unread byte lies count bytes from the end: for 255 and 0x48 in the last two
        // slots with count 2, 255 goes out first, then 0x48.
        buffer[delivered++] = static_cast<char>(keys->bytes[kSize - keys->count]);
        --keys->count;
    }
    std::memset(buffer + delivered, 0, wanted - delivered);
    count = delivered;
    return Success;
}

}  // namespace

void wait_for_key() {
    // An operator may leave a question standing for hours: nothing but a
    // key, a signal or a held ESC's decision wakes the program meanwhile.
    while (!key_available()) wait_for_keys(kWaitWithoutLimit);
}

// Uses the console size at the time of the call. The cell after the screen's last is reached by
// going to the last cell and writing CRLF, leaving the cursor at column 1 of the new bottom row;
// on an 80 by 25 screen, column 80 row 25 with distance 1 takes this path.
void advance_cursor(std::int32_t column, std::int32_t row, std::int64_t distance) {
    const ConsoleSize size = console_size();
    const CursorPosition to = advanced(CursorPosition{column, row}, distance, size.width);
    if (to.row == size.height + 1 && to.column == 1) {
        move_cursor(size.height, size.width, -1);
        console_write("\r\n", 2, 0);
        return;
    }
    move_cursor(to.row, to.column, -1);
}

std::string read_console_line(std::int32_t soft_cursor) {
    const ConsoleSize size = console_size();
    LineEditor ed{{}, 0, size.width, size.height, soft_cursor == 0 ? 1 : 0};
    // The result's kCursorWasVisible bit records the caller's cursor state, put back when the line
    // is finished.
    const bool was_visible = (move_cursor(0, 0, -1) & kCursorWasVisible) != 0;
    hide_cursor();
    move_cursor(0, 0, ed.visibility);
    for (;;) {
        const CursorPosition at = cursor_position();
        if (soft_cursor != 0) draw_at(at, kSoftCursor);
        wait_for_key();
        const std::string key = poll_key();
        if (soft_cursor != 0)
            draw_at(at, ed.p < ed.text.size() ? static_cast<unsigned char>(ed.text[ed.p]) : ' ');
        // A wake without a key redraws the soft cursor and waits again.
        if (key.empty()) continue;
        const std::int32_t code = key_code(key);
        act_on_key(ed, code, at);
        move_cursor(0, 0, ed.visibility);
        if (code == kEnter || code == kCtrlEnter) break;
    }
    const CursorPosition at = cursor_position();
    // Enter may come with the insertion point inside the text; the cursor goes to its end so later
    // output follows the whole line.
    advance_cursor(at.column, at.row, static_cast<std::int64_t>(ed.text.size() - ed.p));
    move_cursor(0, 0, was_visible ? 1 : 0);
    return ed.text;
}

void install_console_read() {
    ChannelOps& ops = console_channel_ops();
    // Only an empty slot is filled, so a read operation installed earlier stays and repeated calls
    // change nothing.
    if (!ops.read) ops.read = read_console;
}

void prompt_input(const std::string& prompt, std::int32_t question, std::int32_t newline) {
    install_console_read();
    // Without a keyboard nothing is printed and input channel 0 becomes the source.
    if (!key_event_ops().take_keyboard()) {
        select_input_channel(0);
        return;
    }
    // The source is emptied before reading, so when the line cannot be kept (out of memory) the
    // next fields find empty text, not an earlier answer.
    select_input_text(std::string());
    console_write(nullptr, 0, kWriteDeferredLineFeed);
    if (!prompt.empty()) print_text(0, prompt, 0);
    if (question != 0) print_text(0, "? ", 0);
    try {
        std::string line = read_console_line(0);
        if (newline != 0) print_text(0, std::string(), kPrintNewline);
        select_input_text(line);
        set_last_error(Success);
    } catch (const std::bad_alloc&) {
        set_last_error(OutOfMemory);
    }
}

}  // namespace cncsend
