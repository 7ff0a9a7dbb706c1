#include "platform/posix/held_lines.hpp"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/end_signals.hpp"
#include "platform/posix/low_latency.hpp"
#include "platform/posix/signal_safe_fds.hpp"

namespace cncsend {

namespace {

SignalSafeFds<8> held;

void give_back(int fd) {
    restore_low_latency(fd);
    ioctl(fd, TIOCNXCL);  // refused by what is no terminal, which never had it
    flock(fd, LOCK_UN);
}

// A signal ends the process without closing the lines.
void give_back_held_lines(int) {
    held.for_each(give_back);
}

void remember(int fd) {
    static bool action_added = false;
    if (!action_added) {
        action_added = true;
        add_end_signal_action(give_back_held_lines);
    }
    held.add(fd);
}

}  // namespace

bool take_line(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    // Remembered before the flag is set: a signal in between gives it back.
    remember(fd);
    if (isatty(fd)) ioctl(fd, TIOCEXCL);
    return true;
}

void release_line(int fd) {
    held.remove(fd, give_back);
}

}  // namespace cncsend
