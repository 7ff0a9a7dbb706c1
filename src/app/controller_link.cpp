#include "app/controller_link.hpp"

#include "app/operator_messages.hpp"
#include "app/operator_pause.hpp"
#include "app/run_record.hpp"
#include "channels/read_channel.hpp"
#include "console/console_screen.hpp"
#include "console/keyboard.hpp"
#include "console/print.hpp"
#include "platform/comm.hpp"
#include "serial/serial_port.hpp"

namespace cncsend {

namespace {

ReplyWait take_reply(int channel) {
    ReplyWait wait{ReplyEnd::Reply, read_bytes(1, channel)};
    record_reply(wait.reply);
    return wait;
}

}  // namespace

ReplyWait await_reply(int channel) {
    for (;;) {
        settle_screen();
        const int ready = serial_wait_ready(channel, kNoKeyWaitable, -1);
        if (ready & WaitByteReady) return take_reply(channel);
        if (ready & WaitLineLost) return {ReplyEnd::LineLost, {}};
    }
}

ReplyWait await_reply_or_escape(int channel) {
    // Standard input that is no keyboard (a file, /dev/null) gives no keys,
    // and a file at its end would always look ready: do not watch it.
    if (!keyboard_present()) return await_reply(channel);
    KeyWatch keys = key_watch();
    // Keys pressed before this wait count at its start, unless the reply is
    // already there: then they wait for the next line.
    if (keys.held) {
        if (serial_wait_ready(channel, kNoKeyWaitable, 0) & WaitByteReady)
            return take_reply(channel);
        if (take_keys_until_escape()) return {ReplyEnd::Escape, {}};
        keys = key_watch();
    }
    for (;;) {
        settle_screen();
        const int ready = serial_wait_ready(channel, keys.waitable, keys.decision_due_ms);
        // Only new input, a signal or the decision's time changes what the
        // keyboard holds: with nothing undecided a reply alone is taken at
        // once. A lone ESC may be the operator's stop or the start of a key:
        // it is decided before a reply lets the next line go out.
        const bool keys_changed = ready & (WaitConsoleInput | WaitTimedOut | WaitInterrupted);
        if (keys_changed || keys.decision_due_ms >= 0) {
            if (take_keys_until_escape()) return {ReplyEnd::Escape, {}};
            keys = key_watch();
            // The key source is asked afresh: its input may have ended.
            if (keys.decision_due_ms >= 0 || (ready & WaitInterrupted)) continue;
        }
        if (ready & WaitByteReady) return take_reply(channel);
        if (ready & WaitLineLost) return {ReplyEnd::LineLost, {}};
    }
}

void send_command(const std::string& command, int channel) {
    print_text(channel, command, kPrintNewline);
    record_send(0, command);
    const ReplyWait wait = await_reply(channel);
    if (wait.end == ReplyEnd::LineLost) fail_connection_lost("Befehl \"" + command + "\"");
    if (wait.reply == "0") return;
    print_text(0, "Fehler ", 0);
    print_text(0, wait.reply, kPrintNewline);
    wait_for_enter();
    record_pause_end();
}

}  // namespace cncsend
