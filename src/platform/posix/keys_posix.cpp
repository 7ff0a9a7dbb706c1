// Key events from a terminal: standard input, which the terminal's owner
// puts in raw mode, its bytes decoded into key events.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/keys.hpp"
#include "platform/posix/terminal.hpp"
#include "platform/terminal_key_decoder.hpp"
#include "platform/timer.hpp"

namespace cncsend {

namespace {

// Keyboard state shared by every op below; zero-initialised, so nothing is taken until the first
// call.
struct Keyboard {
    // The terminal is taken at most once; later calls return the first outcome.
    bool take_tried;
    bool terminal;
    bool input_gone;  // the terminal hung up or ended
    TerminalKeyDecoder decoder;
    std::deque<KeyEvent> events;
    // When the last bytes were decoded; the escape timeout is measured from here.
    std::int64_t last_byte_ms;
};

Keyboard keyboard{};

bool take_keyboard() {
    if (keyboard.take_tried) return keyboard.terminal;
    keyboard.take_tried = true;
    // When the terminal cannot be taken, terminal stays false and every op acts as if there were
    // no keyboard.
    if (!terminal_take_input()) return false;
    if (terminal_utf8()) {
        keyboard.decoder = make_terminal_key_decoder(true);
    } else {
        // A non-UTF-8 terminal gets a decoder built from its codeset's table of typed bytes.
        const TypedUpperBytes typed = terminal_typed_bytes(terminal_codeset());
        keyboard.decoder = make_terminal_key_decoder(false, &typed);
    }
    keyboard.terminal = true;
    return true;
}

void decode_bytes(const unsigned char* bytes, std::size_t count, std::vector<KeyEvent>& out) {
    decode_terminal_bytes(keyboard.decoder, bytes, count, out);
    keyboard.last_byte_ms = monotonic_ms();
}

void decode_waiting_bytes() {
    std::vector<KeyEvent> decoded;
    // Bytes the terminal module read ahead come first, so keys keep the order they were typed in.
    if (terminal_typed_ahead_held()) {
        const std::string typed_ahead = take_terminal_typed_ahead();
        decode_bytes(reinterpret_cast<const unsigned char*>(typed_ahead.data()), typed_ahead.size(),
                     decoded);
    }
    while (!keyboard.input_gone) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // A zero timeout only drains what is waiting; the loop ends at the first poll with nothing
        // readable.
        if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) break;
        unsigned char bytes[256];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            // Readable but nothing to read: the terminal is gone.
            if (n == 0 || errno != EINTR) keyboard.input_gone = true;
            break;
        }
        decode_bytes(bytes, static_cast<std::size_t>(n), decoded);
    }
    // An incomplete sequence (such as a lone Escape) is given out as keys only once
    // kEscapeTimeoutMs has passed since the last byte.
    if (terminal_decoder_pending(keyboard.decoder) &&
        monotonic_ms() - keyboard.last_byte_ms >= static_cast<std::int64_t>(kEscapeTimeoutMs))
        flush_terminal_decoder(keyboard.decoder, decoded);
    keyboard.events.insert(keyboard.events.end(), decoded.begin(), decoded.end());
}

// Milliseconds until the decoder must settle a pending sequence: 0 for now, -1 when nothing is
// pending.
int decision_due_ms() {
    if (!keyboard.terminal) return -1;
    if (terminal_typed_ahead_held()) return 0;
    if (!terminal_decoder_pending(keyboard.decoder)) return -1;
    const std::int64_t left =
        static_cast<std::int64_t>(kEscapeTimeoutMs) - (monotonic_ms() - keyboard.last_byte_ms);
    return left > 0 ? static_cast<int>(left) : 0;
}

bool peek_event(InputEvent* event) {
    if (!take_keyboard()) return false;
    // New bytes are decoded only once the queue is empty, so queued events keep their order.
    if (keyboard.events.empty()) decode_waiting_bytes();
    if (keyboard.events.empty()) return false;
    event->type = InputEventType::Key;
    event->key = keyboard.events.front();
    return true;
}

bool read_event(InputEvent* event) {
    if (!peek_event(event)) return false;
    keyboard.events.pop_front();
    return true;
}

bool set_notification_handler(NotificationHandler handler, NotificationChange change) {
    set_terminal_hang_up_handler(handler, change);
    return true;
}

// Negative: until a signal comes.
void pause_ms(int milliseconds) {
    if (milliseconds != 0) poll(nullptr, 0, milliseconds);
}

void wait_for_input(std::uint32_t milliseconds) {
    // kWaitWithoutLimit becomes -1, which poll reads as no limit; larger values are clamped to the
    // biggest int.
    int timeout = milliseconds == kWaitWithoutLimit ? -1
                  : milliseconds > 0x7FFFFFFF       ? 0x7FFFFFFF
                                                    : static_cast<int>(milliseconds);
    // With no terminal, or one that is gone, the call just sleeps out the timeout.
    if (!take_keyboard() || keyboard.input_gone) {
        pause_ms(timeout);
        return;
    }
    if (!keyboard.events.empty() || terminal_typed_ahead_held()) return;
    const int due = decision_due_ms();
    // Wakes early to settle a pending sequence: a 500 ms wait with 30 ms due polls for 30.
    if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const std::int64_t start = monotonic_ms();
    // Readable input returns at once for the caller to read.
    if (poll(&input, 1, timeout) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
        !(input.revents & POLLIN)) {
        // A hung-up terminal is always "ready": sleep out the wait instead.
        keyboard.input_gone = true;
        // Example: a 200 ms wait that learns of the hang-up after 50 ms sleeps the remaining 150.
        const int left = timeout - static_cast<int>(monotonic_ms() - start);
        pause_ms(timeout < 0 ? -1 : (left > 0 ? left : 0));
    }
}

// Standard input is the descriptor a caller can wait on; none once the input is gone.
KeyWaitable waitable() {
    if (!take_keyboard() || keyboard.input_gone) return kNoKeyWaitable;
    return STDIN_FILENO;
}

// Members are positional and follow the order of KeyEventOps' fields.
const KeyEventOps terminal_ops = {
    take_keyboard,   peek_event,
    read_event,      set_notification_handler,
    wait_for_input,  waitable,
    decision_due_ms, {us_layout_map_virtual_key, us_layout_scan_character},
};

}  // namespace

const KeyEventOps& native_key_event_ops() {
    return terminal_ops;
}

}  // namespace cncsend
