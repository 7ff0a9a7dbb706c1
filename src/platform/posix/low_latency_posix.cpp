#include <linux/serial.h>
#include <sys/ioctl.h>

#include <csignal>

#include "platform/posix/low_latency.hpp"

namespace cncsend {

namespace {

int driver_ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

SerialDriverCall driver_call = driver_ioctl;

// The lines we put into low-latency mode, to be taken out of it again; read
// in the signal handler that gives the lines back, so a fixed table of
// plain values.
constexpr int kMaxLines = 4;
volatile std::sig_atomic_t raised[kMaxLines] = {-1, -1, -1, -1};

bool clear_low_latency(int fd) {
    serial_struct settings{};
    if (driver_call(fd, TIOCGSERIAL, &settings) != 0) return false;
    if (!(settings.flags & ASYNC_LOW_LATENCY)) return true;
    settings.flags &= ~ASYNC_LOW_LATENCY;
    return driver_call(fd, TIOCSSERIAL, &settings) == 0;
}

// The slot taken, -1 when the table is full.
int remember_raised(int fd) {
    for (int i = 0; i < kMaxLines; ++i) {
        if (raised[i] < 0) {
            raised[i] = fd;
            return i;
        }
    }
    return -1;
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
    // Remembered before the driver has it: a signal in between still takes
    // it back.
    const int slot = remember_raised(fd);
    if (driver_call(fd, TIOCSSERIAL, &settings) == 0) return true;
    if (slot >= 0) raised[slot] = -1;
    return false;
}

void restore_low_latency(int fd) {
    for (int i = 0; i < kMaxLines; ++i) {
        if (raised[i] != fd) continue;
        // Cleared before it is forgotten, so a signal in between still
        // clears it; clearing twice does no harm.
        clear_low_latency(fd);  // a device that is gone keeps nothing anyway
        raised[i] = -1;
    }
}

}  // namespace cncsend
