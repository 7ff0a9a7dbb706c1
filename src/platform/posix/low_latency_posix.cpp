#include <linux/serial.h>
#include <sys/ioctl.h>

#include <csignal>

#include "platform/posix/end_signals.hpp"
#include "platform/posix/low_latency.hpp"

namespace cncsend {

namespace {

int driver_ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

SerialDriverCall driver_call = driver_ioctl;

// The lines we put into low-latency mode, to be taken out of it again; read
// by the signal handler, so a fixed table of plain values.
constexpr int kMaxLines = 4;
volatile std::sig_atomic_t raised[kMaxLines] = {-1, -1, -1, -1};
bool signal_action_added = false;

bool clear_low_latency(int fd) {
    serial_struct settings{};
    if (driver_call(fd, TIOCGSERIAL, &settings) != 0) return false;
    if (!(settings.flags & ASYNC_LOW_LATENCY)) return true;
    settings.flags &= ~ASYNC_LOW_LATENCY;
    return driver_call(fd, TIOCSSERIAL, &settings) == 0;
}

// A signal ends the process without closing the line; the driver would
// keep the mode for the next program.
void on_end_signal(int) {
    for (int i = 0; i < kMaxLines; ++i) {
        if (raised[i] >= 0) clear_low_latency(raised[i]);
    }
}

void remember_raised(int fd) {
    for (int i = 0; i < kMaxLines; ++i) {
        if (raised[i] < 0) {
            raised[i] = fd;
            break;
        }
    }
    if (!signal_action_added) {
        signal_action_added = true;
        add_end_signal_action(on_end_signal);
    }
}

}  // namespace

void set_serial_driver_call(SerialDriverCall call) {
    driver_call = call ? call : driver_ioctl;
}

bool request_low_latency(int fd) {
    serial_struct settings{};
    if (driver_call(fd, TIOCGSERIAL, &settings) != 0) return false;
    if (settings.flags & ASYNC_LOW_LATENCY) return true;
    settings.flags |= ASYNC_LOW_LATENCY;
    if (driver_call(fd, TIOCSSERIAL, &settings) != 0) return false;
    remember_raised(fd);
    return true;
}

void restore_low_latency(int fd) {
    for (int i = 0; i < kMaxLines; ++i) {
        if (raised[i] != fd) continue;
        raised[i] = -1;
        clear_low_latency(fd);  // a device that is gone keeps nothing anyway
    }
}

}  // namespace cncsend
