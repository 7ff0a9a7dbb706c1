#pragma once
// The exchange with the controller: one command line out, one byte back,
// "0" for accepted.

#include <string>

namespace cncsend {

// How a wait for the controller's reply ended. The wait only tells; its
// caller decides what follows (a message, a pause, the end).
enum class ReplyEnd {
    Reply,     // a reply byte was there and was read
    Escape,    // the operator pressed Escape first
    LineLost,  // the line to the controller is gone
};

struct ReplyWait {
    ReplyEnd end;
    // The reply read: one byte, empty when the read gave none. Empty for
    // the other ends.
    std::string reply;
};

// Sends the command and its newline, waits for the one-byte reply and, for
// anything but "0", shows it and waits for Enter. A lost line ends the
// program with its message.
void send_command(const std::string& command, int channel);

// Blocks until a reply byte waits on the channel and reads it, using no
// processor time while the controller takes its time. Keys are not looked
// at: they wait for later.
[[nodiscard]] ReplyWait await_reply(int channel);
// The same with the keyboard watched, for the job lines: the escape key
// ends the wait, other keys are dropped. Keys typed before the wait count
// at its start, unless the reply is already there.
[[nodiscard]] ReplyWait await_reply_or_escape(int channel);

}  // namespace cncsend
