#include "platform/posix/held_lines.hpp"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/posix/end_signals.hpp"
#include "platform/posix/low_latency.hpp"

namespace cncsend {

namespace {

// Read by the signal handler: a fixed table of plain values.
constexpr int kMaxLines = 8;
volatile std::sig_atomic_t held[kMaxLines] = {-1, -1, -1, -1, -1, -1, -1, -1};

void give_back(int fd) {
    restore_low_latency(fd);
    ioctl(fd, TIOCNXCL);  // refused by what is no terminal, which never had it
    flock(fd, LOCK_UN);
}

// A signal ends the process without closing the lines.
void on_end_signal(int) {
    for (int i = 0; i < kMaxLines; ++i) {
        const int fd = held[i];
        if (fd >= 0) give_back(fd);
    }
}

void remember(int fd) {
    static bool action_added = false;
    if (!action_added) {
        action_added = true;
        add_end_signal_action(on_end_signal);
    }
    for (int i = 0; i < kMaxLines; ++i) {
        if (held[i] < 0) {
            held[i] = fd;
            return;
        }
    }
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
    for (int i = 0; i < kMaxLines; ++i) {
        if (held[i] != fd) continue;
        // Given back before it is forgotten: a signal in between gives it
        // back once more, which does no harm.
        give_back(fd);
        held[i] = -1;
    }
}

}  // namespace cncsend
