#include <linux/serial.h>
#include <sys/ioctl.h>

#include "platform/posix/low_latency.hpp"
#include "platform/posix/signal_safe_fds.hpp"

namespace cncsend {

namespace {

int driver_ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

SerialDriverCall driver_call = driver_ioctl;

// The lines we put into low-latency mode, to be taken out of it again; read
// in the signal handler that gives the lines back.
SignalSafeFds<4> raised;

bool clear_low_latency(int fd) {
    serial_struct settings{};
    if (driver_call(fd, TIOCGSERIAL, &settings) != 0) return false;
    if (!(settings.flags & ASYNC_LOW_LATENCY)) return true;
    settings.flags &= ~ASYNC_LOW_LATENCY;
    return driver_call(fd, TIOCSSERIAL, &settings) == 0;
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
    const int slot = raised.add(fd);
    if (driver_call(fd, TIOCSSERIAL, &settings) == 0) return true;
    raised.free_slot(slot);
    return false;
}

void restore_low_latency(int fd) {
    // A device that is gone keeps nothing anyway: a failed clear is let be.
    raised.remove(fd, clear_low_latency);
}

}  // namespace cncsend
