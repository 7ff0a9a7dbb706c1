#include "app/controller_link.hpp"

#include "app/operator_messages.hpp"
#include "app/run_record.hpp"
#include "app/startup.hpp"
#include "channels/field_reader.hpp"
#include "channels/read_channel.hpp"
#include "console/console_screen.hpp"
#include "console/keyboard.hpp"
#include "console/line_input.hpp"
#include "console/print.hpp"
#include "platform/comm.hpp"
#include "serial/serial_port.hpp"

namespace cncsend {

namespace {

constexpr char kEscape = 27;

// Takes every key the keyboard holds: Escape ends the program at once,
// anything else is dropped.
void take_keys() {
    for (std::string key = poll_key(); !key.empty(); key = poll_key())
        if (key.size() == 1 && key[0] == kEscape) {
            record_end_escape();
            end_program(0);
        }
}

}  // namespace

bool await_reply(int channel, bool escape_ends) {
    // Standard input that is no keyboard (a file, /dev/null) gives no keys,
    // and a file at its end would always look ready: do not watch it.
    const bool watch_keys = escape_ends && keyboard_present();
    constexpr KeyWatch kUnwatched{false, -1, kNoKeyWaitable};
    KeyWatch keys = watch_keys ? key_watch() : kUnwatched;
    // Keys pressed before this wait count at its start, unless the reply is
    // already there: then they wait for the next line.
    if (keys.held) {
        if (serial_wait_ready(channel, kNoKeyWaitable, 0) & WaitByteReady) return true;
        take_keys();
        keys = key_watch();
    }
    for (;;) {
        settle_screen();
        const int ready = serial_wait_ready(channel, keys.waitable, keys.decision_due_ms);
        // Only new input, a signal or the decision's time changes what the
        // keyboard holds: with nothing undecided a reply alone is taken at
        // once.
        const bool keys_changed = ready & (WaitConsoleInput | WaitTimedOut | WaitInterrupted);
        if (!watch_keys || (keys.decision_due_ms < 0 && !keys_changed)) {
            if (ready & WaitByteReady) return true;
            if (ready & WaitLineLost) return false;
            continue;
        }
        if (ready & WaitConsoleInput) take_keys();
        // A lone ESC may be the operator's stop or the start of a key: it is
        // decided before a reply lets the next line go out.
        keys = key_watch();
        if (keys.decision_due_ms >= 0) {
            wait_for_key_decision();
            take_keys();
            keys = key_watch();
            continue;
        }
        // The key source is asked afresh: its input may have ended.
        if (ready & WaitInterrupted) continue;
        if (ready & WaitByteReady) return true;
        if (ready & WaitLineLost) return false;
    }
}

std::string read_reply(int channel) {
    const std::string reply = read_bytes(1, channel);
    record_reply(reply);
    return reply;
}

void send_command(const std::string& command, int channel) {
    print_text(channel, command, kPrintNewline);
    record_send(0, command);
    if (!await_reply(channel, false)) fail_connection_lost("Befehl \"" + command + "\"");
    const std::string reply = read_reply(channel);
    if (reply == "0") return;
    print_text(0, "Fehler ", 0);
    print_text(0, reply, kPrintNewline);
    prompt_input("", -1, -1);
    std::string ignored;
    read_string_field(ignored);
    record_pause_end();
}

}  // namespace cncsend
