/*
 * Tests the console line editor. Key events are scripted into a ScriptedKeyboard, and results are
 * read back from a memory screen of a chosen width and height. read_console_line takes keys until
 * Enter or Ctrl+Enter and edits a line that wraps at the screen width. Each test checks the
 * returned text and what the screen shows, including the cursor's place and visibility. Further
 * tests cover prompt_input feeding the field readers and the console channel that reads keys as
 * raw bytes without echo. TearDown fails any test whose editor asked for more keys than were
 * scripted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/field_reader.hpp"
#include "channels/input_source.hpp"
#include "channels/read_channel.hpp"
#include "console/console_channel.hpp"
#include "console/console_screen.hpp"
#include "console/line_input.hpp"
#include "support/memory_screen.hpp"
#include "support/scripted_keys.hpp"

namespace cncsend {
namespace {

using test::block_key;
using test::char_key;
using test::key;
using test::push;
using test::push_text;

// Editing keys from the block; Insert is built with key() and the enhanced flag, and Ctrl+Enter
// carries character 10.
const KeyEvent kLeft = block_key(0x4B);
const KeyEvent kRight = block_key(0x4D);
const KeyEvent kHome = block_key(0x47);
const KeyEvent kEnd = block_key(0x4F);
const KeyEvent kUp = block_key(0x48);
const KeyEvent kDown = block_key(0x50);
const KeyEvent kDelete = block_key(0x53);
const KeyEvent kInsert = key(0x2D, 0x52, 0, EnhancedKey);
const KeyEvent kEnter = char_key(13);
const KeyEvent kCtrlEnter = key(0x0D, 0x1C, 10, LeftCtrlPressed);
const KeyEvent kEscape = char_key(27);
const KeyEvent kBackspace = char_key(8);
const KeyEvent kTab = char_key(9);

// A step of a script: text typed key by key, or one key.
struct Step {
    // The implicit constructors let one braced script mix string literals and KeyEvents.
    Step(const char* typed) : text(typed) {}
    Step(const KeyEvent& k) : event(k), is_key(true) {}
    std::string text;
    KeyEvent event{};
    bool is_key = false;
};

// Steps are pushed in order; a text step goes through push_text, which pushes it key by key.
void script(std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
        if (step.is_key)
            push(step.event);
        else
            push_text(step.text.c_str());
    }
}

class LineEditor : public ::testing::Test {
  protected:
    // A width of 10 makes the line wrap after ten characters, which the Up, Down and scrolling
    // cases rely on.
    void SetUp() override { use_screen(10, 5); }
    void TearDown() override {
        // ran_dry is set when the editor waited with no scripted key left, for example a script
        // that never pressed Enter.
        EXPECT_FALSE(test::scripted_keys().ran_dry) << "the editor wanted more keys";
        remove_memory_screen();
    }
    void use_screen(int width, int height) {
        // A new memory screen replaces the old one, so each call starts from a blank screen;
        // console_channel() runs once the screen is in place.
        install_memory_screen(width, height);
        console_channel();
    }
    // Screen rows from the given one on, joined, trailing blanks cut.
    std::string shown(int first_row = 1) {
        std::string all;
        for (int y = first_row - 1; y < memory_screen().height; ++y) all += screen_row(y);
        // On an all-blank screen find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // result is empty.
        return all.substr(0, all.find_last_not_of(' ') + 1);
    }
    test::ScriptedKeyboard keyboard;
};

struct EditCase {
    const char* name;
    std::vector<Step> steps;
    const char* line;
};

// Tab fills to the next multiple of 8: 5 blanks from column 3, a full 8 from column 8. Up and Down
// move by the width of 10; with fewer than 10 characters that way the cursor stays, so "abc" then
// Up still inserts at the end.
TEST_F(LineEditor, EditingKeys) {
    const EditCase cases[] = {
        {"Left then insert", {"12", kLeft, "3", kEnter}, "132"},
        {"Home and Delete", {"123", kHome, kDelete, kEnter}, "23"},
        {"Escape clears", {"abc", kEscape, kEnter}, ""},
        {"typing after Escape", {"abcdef", kLeft, kLeft, kEscape, "xy", kEnter}, "xy"},
        {"Backspace in the middle", {"abc", kLeft, kBackspace, kEnter}, "ac"},
        {"Backspace at the start", {kBackspace, "a", kEnter}, "a"},
        {"Tab at 3 gives 5 blanks", {"abc", kTab, "x", kEnter}, "abc     x"},
        {"Tab at 8 gives 8 blanks", {"abcdefgh", kTab, "x", kEnter}, "abcdefgh        x"},
        {"End after Home", {"abc", kHome, kEnd, "d", kEnter}, "abcd"},
        {"Right stops at the end", {"ab", kRight, "c", kHome, kRight, "X", kEnter}, "aXbc"},
        {"Insert does nothing", {"ab", kInsert, kLeft, "c", kEnter}, "acb"},
        {"Ctrl+Enter ends too", {"ab", kCtrlEnter}, "ab"},
        {"Up by the width", {"abcdefghijkl", kUp, "X", kEnter}, "abXcdefghijkl"},
        {"Up with less than a width before", {"abc", kUp, "X", kEnter}, "abcX"},
        {"Down by the width", {"abcdefghijkl", kHome, kDown, "X", kEnter}, "abcdefghijXkl"},
        {"Down with less than a width after",
         {"abcdefghijkl", kHome, kRight, kRight, kRight, kDown, "X", kEnter},
         "abcXdefghijkl"},
        {"Delete in a wrapped line", {"abcdefghijkl", kHome, kDelete, kEnter}, "bcdefghijkl"},
        {"umlaut", {"\x84", kEnter}, "\x84"},
    };
    for (const EditCase& c : cases) {
        // Each case gets a fresh screen so text and cursor from the case before cannot leak in.
        use_screen(10, 5);
        for (const Step& step : c.steps) script({step});
        EXPECT_EQ(read_console_line(0), c.line) << c.name;
        EXPECT_EQ(shown(), c.line) << c.name;
        // The cursor ends after the text.
        const std::size_t length = std::string(c.line).size();
        // Row and column count from 1: 12 characters on a 10-wide screen leave the cursor at row
        // 2, column 3.
        EXPECT_EQ(cursor_position().column, static_cast<int>(length % 10) + 1) << c.name;
        EXPECT_EQ(cursor_position().row, static_cast<int>(length / 10) + 1) << c.name;
        EXPECT_TRUE(test::scripted_keys().events.empty()) << c.name;
    }
}

TEST_F(LineEditor, DeleteAtTheEndBeepsAndChangesNothing) {
    script({"ab", kDelete, kEnter});
    EXPECT_EQ(read_console_line(0), "ab");
    int beeps = 0;
    // The memory screen logs what was done as strings; exactly one "beep" means Delete at the end
    // rang once.
    for (const std::string& event : memory_screen().events) beeps += event == "beep";
    EXPECT_EQ(beeps, 1);
}

TEST_F(LineEditor, TypingIntoTheLastCellScrollsOneLine) {
    use_screen(10, 3);
    put_screen_text(0, 0, "top");
    move_cursor(3, 1, -1);
    script({"abcdefghi"});
    // on_wait runs when the editor waits with nothing queued, and waits counts the calls: the
    // first comes after the nine scripted keys, the second after the pushed 'j'.
    test::scripted_keys().on_wait = [](test::ScriptedKeys& keys) {
        // The nine keys leave the screen as it was; the tenth scrolls it.
        if (keys.waits == 1) {
            EXPECT_EQ(screen_text(0), "top");
            keys.events.push_back(InputEvent{InputEventType::Key, char_key('j')});
        } else {
            // The tenth character filled the bottom row's last cell, so the screen scrolled one
            // line: "top" is gone and the cursor has wrapped to column 1 of row 3.
            EXPECT_EQ(screen_text(0), "");
            EXPECT_EQ(screen_text(1), "abcdefghij");
            EXPECT_EQ(cursor_position().row, 3);
            EXPECT_EQ(cursor_position().column, 1);
            keys.events.push_back(InputEvent{InputEventType::Key, char_key(13)});
        }
    };
    EXPECT_EQ(read_console_line(0), "abcdefghij");
}

TEST_F(LineEditor, InsertingThatPushesTheLinePastTheScreenKeepsTheCursorRight) {
    use_screen(10, 2);
    move_cursor(2, 1, -1);
    // Starting on the bottom row of two, growing the line to 12 characters scrolls one line, so
    // the line starts on row 1 and the cursor after it is at row 2, column 3.
    script({"abcdefghi", kHome, "X", "Y", "Z", kEnter});
    EXPECT_EQ(read_console_line(0), "XYZabcdefghi");
    EXPECT_EQ(screen_text(0), "XYZabcdefg");
    EXPECT_EQ(screen_text(1), "hi");
    EXPECT_EQ(cursor_position().row, 2);
    EXPECT_EQ(cursor_position().column, 3);
}

TEST_F(LineEditor, CursorIsShownWhileTypingAndRestoredAfter) {
    // Runs once with the cursor hidden and once shown; it must be visible at every wait and back
    // in its earlier state afterwards.
    for (bool visible_before : {false, true}) {
        use_screen(10, 5);
        move_cursor(0, 0, visible_before ? 1 : 0);
        script({"1"});
        test::scripted_keys().on_wait = [](test::ScriptedKeys& keys) {
            EXPECT_TRUE(memory_screen().cursor_visible);
            if (keys.events.empty())
                keys.events.push_back(InputEvent{InputEventType::Key, char_key(13)});
        };
        EXPECT_EQ(read_console_line(0), "1");
        EXPECT_EQ(memory_screen().cursor_visible, visible_before);
    }
}

TEST_F(LineEditor, SoftCursorDrawsItsOwnCell) {
    script({"ab", kLeft});
    // With argument 1 the editor draws its own cursor: the screen's cursor stays hidden and the
    // cell under it, 'b', shows 0xFF until Enter redraws the plain text.
    test::scripted_keys().on_wait = [](test::ScriptedKeys& keys) {
        EXPECT_FALSE(memory_screen().cursor_visible);
        if (keys.events.empty()) {
            EXPECT_EQ(screen_text(0), "a\xff");
            keys.events.push_back(InputEvent{InputEventType::Key, char_key(13)});
        }
    };
    EXPECT_EQ(read_console_line(1), "ab");
    EXPECT_EQ(screen_text(0), "ab");
}

TEST_F(LineEditor, PromptShowsTextAndQuestionAndTheAnswerIsTheNextField) {
    use_screen(40, 5);
    script({"42", kEnter});
    // The prompt text is followed by "? " and the typed answer; Enter moves to the next row, and
    // the line becomes what read_int_field parses.
    prompt_input("Spindeldrehzahl ", -1, -1);
    EXPECT_EQ(screen_text(0), "Spindeldrehzahl ? 42");
    EXPECT_EQ(cursor_position().row, 2);
    EXPECT_EQ(cursor_position().column, 1);
    std::int32_t value = 0;
    read_int_field(value);
    EXPECT_EQ(value, 42);

    script({"-7", kEnter});
    // An empty prompt still shows "? "; this answer is on row 2 because the first Enter left the
    // cursor there.
    prompt_input("", -1, -1);
    EXPECT_EQ(screen_text(1), "? -7");
    std::string text;
    read_string_field(text);
    EXPECT_EQ(text, "-7");
    EXPECT_EQ(last_error(), 0);
}

TEST_F(LineEditor, PromptWithoutAKeyboardShowsNothingAndReadsTheConsoleChannel) {
    // Without a console nothing is drawn, and input comes from the console channel, which has a
    // read operation.
    test::scripted_keys().console = false;
    prompt_input("Spindeldrehzahl ", -1, -1);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(input_source().channel, &console_channel());
    EXPECT_NE(console_channel().ops->read, nullptr);
}

TEST_F(LineEditor, ConsoleChannelReadsKeysAsBytes) {
    // read_bytes(2, 0) takes up to two bytes per call from the keys, so F1's FF and 3B are split
    // across the two reads.
    install_console_read();
    push(char_key('a'));
    push(key(0x70, 0x3B, 0));  // F1
    push(char_key('b'));
    EXPECT_EQ(read_bytes(2, 0), "a\xff");
    EXPECT_EQ(read_bytes(2, 0), std::string("\x3b"
                                            "b"));
    EXPECT_EQ(shown(), "");  // not echoed
}

}  // namespace
}  // namespace cncsend
