#pragma once
// Key event seam: where the keyboard layer gets its key events from. The
// records are shaped after console input records, so the translation into
// key codes is written once and runs unchanged on every backend and
// against the scripted events of the tests.

#include <cstdint>

namespace cncsend {

// Control-key state bits of a key event.
enum ControlKeyState : std::uint32_t {
    RightAltPressed = 0x1,
    LeftAltPressed = 0x2,
    RightCtrlPressed = 0x4,
    LeftCtrlPressed = 0x8,
    ShiftPressed = 0x10,
    EnhancedKey = 0x100,
};

struct KeyEvent {
    bool key_down;
    std::uint16_t repeat_count;
    std::uint16_t virtual_key;
    std::uint16_t scan_code;      // PC scan code set 1
    unsigned char character;      // in the console's input code page, 0 if none
    std::uint32_t control_state;  // ControlKeyState bits
};

enum class InputEventType : std::int32_t { Key = 1, Mouse = 2, Other = 3 };

struct InputEvent {
    InputEventType type;
    KeyEvent key;  // meaningful for Key events only
};

// Notification events, numbered as the system numbers them.
enum NotificationEvent : std::uint32_t {
    CtrlCEvent = 0,
    CtrlBreakEvent = 1,
    CloseEvent = 2,
    LogoffEvent = 5,
    ShutdownEvent = 6,
};

// May be called from a signal handler: it must do only what is safe there.
using NotificationHandler = bool (*)(std::uint32_t event_type);
enum class NotificationChange { Install, Remove };

// What a wait on other things watches for new key input: a file descriptor
// on posix, the console input handle on Windows.
using KeyWaitable = std::intptr_t;
constexpr KeyWaitable kNoKeyWaitable = -1;

// A wait for key input that only input, a signal or a held key's decision
// ends (the value Windows calls INFINITE).
constexpr std::uint32_t kWaitWithoutLimit = 0xFFFFFFFF;

// The keyboard layout in use: what its keys are called and type.
struct KeyLayout {
    // Map type 0 gives a virtual key's scan code, map type 2 the character
    // the key gives without modifiers (0 for none).
    std::uint32_t (*map_virtual_key)(std::uint32_t code, std::uint32_t map_type);
    // The virtual key (low byte) and the shift state (high byte: 1 Shift,
    // 2 Ctrl, 4 Alt) that type a character; -1 when no key types it.
    std::int16_t (*scan_character)(unsigned char character);
};

struct KeyEventOps {
    // Takes standard input as the keyboard, once, and says whether it is one
    // that delivers key events: a terminal is put in raw mode (given back on
    // every way out); the Windows console delivers key records as it is, so
    // there it is only asked.
    bool (*take_keyboard)();
    // Copies the next waiting event without taking it; false when none
    // waits or input is no console.
    bool (*peek_event)(InputEvent* event);
    // Takes the next waiting event; false when none waits.
    bool (*read_event)(InputEvent* event);
    // Installs or removes the handler for window-close, log-off and
    // shutdown notifications; true on success.
    bool (*set_notification_handler)(NotificationHandler handler, NotificationChange change);
    // Blocks until input may be ready, a signal comes or the time has
    // passed (kWaitWithoutLimit: no time limit); never past the moment held
    // input must be decided.
    void (*wait_for_input)(std::uint32_t milliseconds);
    // What signals new input to a wait on other things (the reply wait);
    // kNoKeyWaitable when no input can come: input is no console, or it
    // ended. Input the source already holds is not signalled there: it
    // shows in decision_due_ms.
    KeyWaitable (*waitable)();
    // Milliseconds until the source decides on its own what input it holds
    // undecided means (a lone ESC may still be the start of a key
    // sequence): 0 when that is due now (also for held bytes not yet
    // looked at), -1 when nothing is held. Events are peeked or read again
    // after that time to get the decision.
    int (*decision_due_ms)();
    KeyLayout layout;
};

const KeyEventOps& key_event_ops();
// Installs another table (nullptr brings back the native one).
void set_key_event_ops(const KeyEventOps* ops);

// The native backend's table.
const KeyEventOps& native_key_event_ops();

// A US keyboard layout, for backends whose keys are not real key presses.
std::uint32_t us_layout_map_virtual_key(std::uint32_t code, std::uint32_t map_type);
std::int16_t us_layout_scan_character(unsigned char character);
extern const KeyLayout kUsKeyLayout;

// Key presses made up for keys that no key record of the system brought
// (a terminal's bytes, an Alt+keypad number, a window close), shaped as
// the console would have reported them. Every such record is built here.
//
// The key down of a virtual key, its scan code from the layout.
KeyEvent made_up_key_press(const KeyLayout& layout, std::uint16_t virtual_key,
                           unsigned char character, std::uint32_t control_state);
// The key down that types the character on the layout, with the Shift,
// Ctrl and Alt it takes there and extra_state besides; a character that no
// key types comes without virtual key and scan code.
KeyEvent typed_key_press(const KeyLayout& layout, unsigned char character,
                         std::uint32_t extra_state = 0);

}  // namespace cncsend
