/*
 * Builds synthetic key-down events shaped like console key records. made_up_key_press fills the
 * record for a known virtual key. typed_key_press first asks the layout which key and modifiers
 * type a character, then goes through it.
 */
#include "platform/keys.hpp"

namespace cncsend {

KeyEvent made_up_key_press(const KeyLayout& layout, std::uint16_t virtual_key,
                           unsigned char character, std::uint32_t control_state) {
    KeyEvent event{};
    event.key_down = true;
    // Each made-up press is a single key-down with a repeat count of 1.
    event.repeat_count = 1;
    event.virtual_key = virtual_key;
    event.scan_code = static_cast<std::uint16_t>(layout.map_virtual_key(virtual_key, 0));
    event.character = character;
    event.control_state = control_state;
    return event;
}

KeyEvent typed_key_press(const KeyLayout& layout, unsigned char character,
                         std::uint32_t extra_state) {
    const std::int16_t typed = layout.scan_character(character);
    if (typed < 0) {
        KeyEvent event = made_up_key_press(layout, 0, character, extra_state);
        // No key types the character, so the scan code is forced to 0 whatever the layout maps
        // virtual key 0 to.
        event.scan_code = 0;
        return event;
    }
    std::uint32_t state = extra_state;
    // Decodes the layout's high byte into console state: on the US layout byte 3 gives Ctrl with
    // the key for 'C', so LeftCtrlPressed is set and the character stays 3.
    if (typed & 0x100) state |= ShiftPressed;
    if (typed & 0x200) state |= LeftCtrlPressed;
    if (typed & 0x400) state |= LeftAltPressed;
    return made_up_key_press(layout, static_cast<std::uint16_t>(typed & 0xFF), character, state);
}

}  // namespace cncsend
