/*
 * Implements a KeyEventOps table over one file-scope ScriptedKeys. Events come from three sources:
 * the events queue filled by push, timed arrivals moved into it once the monotonic clock reaches
 * them, and one held ESC that becomes decided_as at its deadline. peek and read pull in what is
 * due before answering. wait sleeps until the next due time, or, when nothing is pending or
 * queued, makes up an Enter so a loop waiting for a key still ends. ScriptedKeyboard installs the
 * table and resets the keyboard state around each test.
 */
#include "support/scripted_keys.hpp"

#include "platform/timer.hpp"

namespace cncsend::test {

namespace {

ScriptedKeys script;

bool is_console() {
    return script.console;
}

// What has arrived or been decided by now joins the events.
void take_arrivals() {
    // Only the front is checked, so arrivals must be in time order; a later entry at the front
    // holds back earlier ones behind it.
    const std::int64_t now = monotonic_ms();
    while (!script.arriving.empty() && script.arriving.front().first <= now) {
        script.events.push_back(script.arriving.front().second);
        script.arriving.pop_front();
    }
    // The held ESC is decided after any arrivals due by the same time, and only once, since the
    // deadline is then reset to -1.
    if (script.undecided_until_ms >= 0 && script.undecided_until_ms <= now) {
        script.events.push_back(InputEvent{InputEventType::Key, script.decided_as});
        script.undecided_until_ms = -1;
    }
}

bool peek(InputEvent* event) {
    // A non-console source returns nothing and leaves pending arrivals where they are.
    if (!script.console) return false;
    take_arrivals();
    if (script.events.empty()) return false;
    *event = script.events.front();
    return true;
}

bool read(InputEvent* event) {
    if (!peek(event)) return false;
    script.events.pop_front();
    return true;
}

bool set_handler(NotificationHandler handler, NotificationChange change) {
    // Any change other than Install clears the handler.
    script.handler = change == NotificationChange::Install ? handler : nullptr;
    return true;
}

void wait(std::uint32_t milliseconds) {
    ++script.waits;
    std::int64_t next = -1;  // when the script has something to say next
    if (!script.arriving.empty()) next = script.arriving.front().first;
    if (script.undecided_until_ms >= 0 && (next < 0 || script.undecided_until_ms < next))
        next = script.undecided_until_ms;
    // A test's on_wait replaces both the sleep and the made-up Enter.
    if (script.on_wait) {
        script.on_wait(script);
    } else if (next >= 0) {
        const std::int64_t left = next - monotonic_ms();
        // Sleeps no longer than asked, and not at all when the next time has already come.
        if (left > 0)
            sleep_ms(left < milliseconds ? static_cast<std::uint32_t>(left) : milliseconds);
    } else if (script.events.empty()) {
        script.ran_dry = true;
        script.events.push_back(InputEvent{InputEventType::Key, char_key(13)});
    }
}

int decision_due() {
    ++script.deadline_asks;
    // With no ESC held this reports decision_due_ms as set, -1 by default; otherwise the time
    // left, e.g. 30 when held until now + 30, and 0 once due.
    if (script.undecided_until_ms < 0) return script.decision_due_ms;
    const std::int64_t left = script.undecided_until_ms - monotonic_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

KeyWaitable waitable() {
    ++script.waitable_asks;
    return script.console ? kScriptedKeyWaitable : kNoKeyWaitable;
}

// Positional initialisation: the entries must follow the order of the KeyEventOps members.
const KeyEventOps scripted_ops = {
    is_console, peek,     read,         set_handler,
    wait,       waitable, decision_due, {us_layout_map_virtual_key, us_layout_scan_character}};

}  // namespace

ScriptedKeys& scripted_keys() {
    return script;
}

ScriptedKeyboard::ScriptedKeyboard() {
    // The script is reset before the ops go in, and the keyboard state is reset once they are in
    // place.
    script = ScriptedKeys{};
    set_key_event_ops(&scripted_ops);
    reset_keyboard_state();
}

ScriptedKeyboard::~ScriptedKeyboard() {
    // Keyboard state is reset before the native ops come back.
    reset_keyboard_state();
    set_key_event_ops(nullptr);
}

KeyEvent key(std::uint16_t virtual_key, std::uint16_t scan, unsigned char character,
             std::uint32_t state, bool down) {
    return KeyEvent{down, 1, virtual_key, scan, character, state};
}

KeyEvent char_key(unsigned char character) {
    const std::int16_t typed = us_layout_scan_character(character);
    // A character the layout cannot type gets no virtual key and no scan code.
    if (typed < 0) return key(0, 0, character);
    // The low byte is the virtual key and bit 0x100 means Shift, which becomes ShiftPressed.
    const auto virtual_key = static_cast<std::uint16_t>(typed & 0xFF);
    const std::uint32_t state = (typed & 0x100) ? std::uint32_t{ShiftPressed} : 0u;
    return key(virtual_key, static_cast<std::uint16_t>(us_layout_map_virtual_key(virtual_key, 0)),
               character, state);
}

KeyEvent block_key(std::uint16_t scan) {
    std::uint16_t virtual_key = 0;
    switch (scan) {
        case 0x47:
            virtual_key = 0x24;
            break;
        case 0x48:
            virtual_key = 0x26;
            break;
        case 0x4B:
            virtual_key = 0x25;
            break;
        case 0x4D:
            virtual_key = 0x27;
            break;
        case 0x4F:
            virtual_key = 0x23;
            break;
        case 0x50:
            virtual_key = 0x28;
            break;
        case 0x53:
            virtual_key = 0x2E;
            break;
        default:
            break;
    }
    // A scan code not in the switch gives virtual key 0; every result carries no character and the
    // EnhancedKey state.
    return key(virtual_key, scan, 0, EnhancedKey);
}

void push(const KeyEvent& event) {
    script.events.push_back(InputEvent{InputEventType::Key, event});
}

void push_text(const char* text) {
    // Each byte up to the terminating NUL becomes one char_key event.
    for (; *text; ++text) push(char_key(static_cast<unsigned char>(*text)));
}

void push_keys(std::initializer_list<KeyEvent> events) {
    for (const KeyEvent& event : events) push(event);
}

}  // namespace cncsend::test
