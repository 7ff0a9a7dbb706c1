#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/comm.hpp"
#include "platform/posix/held_lines.hpp"
#include "platform/posix/line_speed.hpp"
#include "platform/posix/low_latency.hpp"
#include "platform/posix/port_holder.hpp"
#include "platform/posix/write_all.hpp"
#include "platform/timer.hpp"

namespace cncsend {

namespace {

constexpr std::uint32_t kNoWait = 0xFFFFFFFFu;
constexpr std::uint32_t kTtyBufferSize = 4096;

// errno of the last open or setting that failed, for the operator's message,
// and who holds the port when that is why.
int last_failure = 0;
std::string last_holder;

bool failed(int error) {
    last_failure = error;
    return false;
}

int fd_of(CommHandle handle) {
    return static_cast<int>(handle);
}

// COMn is /dev/ttyS<n-1>, unless CNCSEND_COM<n> names another device.
std::string device_path(std::uint32_t port) {
    const std::string variable = "CNCSEND_COM" + std::to_string(port);
    if (const char* chosen = std::getenv(variable.c_str()); chosen && *chosen) return chosen;
    return "/dev/ttyS" + std::to_string(port - 1);
}

void name_holder(const PortHolder& holder) {
    last_holder = holder.program + ", Prozess " + std::to_string(holder.pid);
}

// Who made the device busy, whichever way: the holder of its lock first
// (/proc/locks shows every user's), else a process that has it open (one
// that set the exclusive flag, say).
void name_busy_holder(const struct stat& device) {
    PortHolder holder;
    if (find_lock_holder(device.st_dev, device.st_ino, &holder) ||
        (S_ISCHR(device.st_mode) && find_port_holder(device.st_rdev, &holder)))
        name_holder(holder);
}

// Neither the lock nor TIOCEXCL keeps out a program that opened the device
// before us without locking it; it would read the controller's replies.
// Only terminals are looked at: whatever else was named fails as no serial
// line later on, and everyone holds /dev/null.
bool held_by_another(int fd) {
    struct stat device {};
    PortHolder holder;
    if (!isatty(fd) || fstat(fd, &device) != 0 || !find_port_holder(device.st_rdev, &holder))
        return false;
    name_holder(holder);
    return true;
}

CommHandle refuse_busy(int fd) {
    failed(EBUSY);
    ::close(fd);
    return kInvalidCommHandle;
}

CommHandle comm_open(std::uint32_t port, unsigned access) {
    int flags = O_RDONLY;
    if ((access & CommRead) && (access & CommWrite))
        flags = O_RDWR;
    else if (access & CommWrite)
        flags = O_WRONLY;
    last_failure = 0;
    last_holder.clear();
    // Not blocking at the open: a line without carrier must not hang it.
    const std::string native = device_path(port);
    int fd = ::open(native.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat device {};
        // Another program's exclusive flag stops every open but root's.
        if (error == EBUSY && stat(native.c_str(), &device) == 0) name_busy_holder(device);
        failed(error);
        return kInvalidCommHandle;
    }
    if (!take_line(fd)) {
        struct stat device {};
        if (fstat(fd, &device) == 0) name_busy_holder(device);
        return refuse_busy(fd);
    }
    if (held_by_another(fd)) {
        release_line(fd);
        return refuse_busy(fd);
    }
    int status = fcntl(fd, F_GETFL);
    if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

void comm_close(CommHandle handle) {
    const int fd = fd_of(handle);
    release_line(fd);
    ::close(fd);
}

bool comm_get_properties(CommHandle handle, CommProperties* properties) {
    termios t{};
    if (tcgetattr(fd_of(handle), &t) != 0) return failed(errno);
    *properties = CommProperties{kTtyBufferSize, 0, kTtyBufferSize, 0};
    return true;
}

// The terminal driver's queues have a fixed size: accepted, no effect.
bool comm_setup_queues(CommHandle handle, std::uint32_t, std::uint32_t) {
    termios t{};
    return tcgetattr(fd_of(handle), &t) == 0;
}

bool comm_get_timeouts(CommHandle handle, CommTimeouts* timeouts) {
    termios t{};
    if (tcgetattr(fd_of(handle), &t) != 0) return false;
    *timeouts = CommTimeouts{};
    const unsigned min = t.c_cc[VMIN];
    const unsigned tenths = t.c_cc[VTIME];
    if (min == 0 && tenths == 0)
        timeouts->read_interval = kNoWait;
    else if (min == 0)
        timeouts->read_total_constant = tenths * 100;
    else if (tenths != 0)
        timeouts->read_interval = tenths * 100;
    return true;
}

cc_t tenths_of(std::uint32_t milliseconds) {
    std::uint32_t tenths = milliseconds / 100 + (milliseconds % 100 != 0 ? 1 : 0);
    return static_cast<cc_t>(tenths > 255 ? 255 : (tenths == 0 ? 1 : tenths));
}

bool comm_set_timeouts(CommHandle handle, const CommTimeouts* timeouts) {
    termios t{};
    int fd = fd_of(handle);
    if (tcgetattr(fd, &t) != 0) return false;
    const bool no_totals =
        timeouts->read_total_multiplier == 0 && timeouts->read_total_constant == 0;
    if (timeouts->read_interval == kNoWait && no_totals) {
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
    } else if (timeouts->read_total_constant != 0) {
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = tenths_of(timeouts->read_total_constant);
    } else if (timeouts->read_interval != 0) {
        // The timer of a terminal read starts at the first byte and counts
        // the gap between bytes, which is what an interval time-out is.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = tenths_of(timeouts->read_interval);
    } else {
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    }
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool comm_get_line_settings(CommHandle handle, LineSettings* settings) {
    termios t{};
    int fd = fd_of(handle);
    if (tcgetattr(fd, &t) != 0) return failed(errno);
    LineSettings s{};
    s.baud_rate = read_line_speed(fd);
    switch (t.c_cflag & CSIZE) {
        case CS5:
            s.byte_size = 5;
            break;
        case CS6:
            s.byte_size = 6;
            break;
        case CS7:
            s.byte_size = 7;
            break;
        default:
            s.byte_size = 8;
            break;
    }
    if (!(t.c_cflag & PARENB))
        s.parity = LineParity::None;
    else if (t.c_cflag & CMSPAR)
        s.parity = (t.c_cflag & PARODD) ? LineParity::Mark : LineParity::Space;
    else
        s.parity = (t.c_cflag & PARODD) ? LineParity::Odd : LineParity::Even;
    if (t.c_cflag & CSTOPB)
        s.stop_bits = s.byte_size == 5 ? LineStopBits::OneAndHalf : LineStopBits::Two;
    else
        s.stop_bits = LineStopBits::One;
    s.windows_only.binary = true;
    s.parity_check = (t.c_iflag & INPCK) != 0;
    s.outx_cts_flow = (t.c_cflag & CRTSCTS) != 0;
    s.dtr_control = DtrControl::Enable;
    s.rts_control = s.outx_cts_flow ? RtsControl::Handshake : RtsControl::Enable;
    s.out_x = (t.c_iflag & IXON) != 0;
    s.in_x = (t.c_iflag & IXOFF) != 0;
    *settings = s;
    return true;
}

// True when the rate is one of termios' own; the others are set afterwards.
bool set_standard_line_speed(termios& t, std::uint32_t baud_rate) {
    static const struct {
        std::uint32_t rate;
        speed_t code;
    } table[] = {{50, B50},           {75, B75},           {110, B110},         {134, B134},
                 {150, B150},         {200, B200},         {300, B300},         {600, B600},
                 {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
                 {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
                 {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
                 {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                 {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
                 {3500000, B3500000}, {4000000, B4000000}};
    for (const auto& entry : table) {
        if (entry.rate == baud_rate) {
            cfsetispeed(&t, entry.code);
            cfsetospeed(&t, entry.code);
            return true;
        }
    }
    return false;
}

void set_modem_line(int fd, int line, bool on) {
    // Pseudo-terminals have no modem lines; their refusal does not matter.
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// termios has one "more than one stop bit" flag, which means 1.5 with 5
// data bits and 2 otherwise. The pairings it cannot give are refused, as
// the Windows driver refuses them, so an options string opens the same
// line, or fails, on both systems.
bool stop_bits_fit(const LineSettings& s) {
    switch (s.stop_bits) {
        case LineStopBits::One:
            return true;
        case LineStopBits::OneAndHalf:
            return s.byte_size == 5;
        case LineStopBits::Two:
            return s.byte_size != 5;
    }
    return false;
}

bool comm_set_line_settings(CommHandle handle, const LineSettings* s) {
    int fd = fd_of(handle);
    termios t{};
    if (tcgetattr(fd, &t) != 0) return failed(errno);
    if (s->baud_rate == 0 || s->byte_size < 5 || s->byte_size > 8 || !stop_bits_fit(*s))
        return failed(EINVAL);
    // Raw in both directions, bytes passing exactly as they are, and every
    // mode set here: nothing another program left on the line (parity, two
    // stop bits, 7 data bits, flow control, another input speed) stays. The
    // speed is kept until it is set below, as 0 would hang the line up; the
    // input speed follows it. Only the hang-up at the last close is the
    // device's own.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = (t.c_cflag & (CBAUD | HUPCL)) | CREAD | CLOCAL;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[s->byte_size - 5];
    switch (s->parity) {
        case LineParity::None:
            break;
        case LineParity::Even:
            t.c_cflag |= PARENB;
            break;
        case LineParity::Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case LineParity::Mark:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case LineParity::Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            return failed(EINVAL);
    }
    if (s->parity_check) t.c_iflag |= INPCK;
    if (s->stop_bits != LineStopBits::One) t.c_cflag |= CSTOPB;
    if (s->out_x) t.c_iflag |= IXON;
    if (s->in_x) t.c_iflag |= IXOFF;
    if (s->outx_cts_flow) t.c_cflag |= CRTSCTS;
    const bool custom_speed = !set_standard_line_speed(t, s->baud_rate);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return failed(errno);
    if (custom_speed && !set_custom_line_speed(fd, s->baud_rate)) return failed(errno);
    if (s->rts_control == RtsControl::Disable)
        set_modem_line(fd, TIOCM_RTS, false);
    else if (!s->outx_cts_flow)
        set_modem_line(fd, TIOCM_RTS, true);
    set_modem_line(fd, TIOCM_DTR, s->dtr_control != DtrControl::Disable);
    request_low_latency(fd);  // a line without the mode is just slower
    return true;
}

void comm_raise_dtr(CommHandle handle) {
    set_modem_line(fd_of(handle), TIOCM_DTR, true);
}

bool comm_modem_status(CommHandle handle, std::uint32_t* status) {
    int lines = 0;
    if (ioctl(fd_of(handle), TIOCMGET, &lines) != 0) return false;
    std::uint32_t s = 0;
    if (lines & TIOCM_CTS) s |= ModemCts;
    if (lines & TIOCM_DSR) s |= ModemDsr;
    if (lines & TIOCM_RNG) s |= ModemRing;
    if (lines & TIOCM_CAR) s |= ModemCarrierDetect;
    *status = s;
    return true;
}

bool comm_bytes_waiting(CommHandle handle, std::uint32_t* count) {
    int waiting = 0;
    if (ioctl(fd_of(handle), FIONREAD, &waiting) != 0 || waiting < 0) return false;
    *count = static_cast<std::uint32_t>(waiting);
    return true;
}

bool line_hung_up(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool comm_read(CommHandle handle, char* buffer, std::size_t wanted, std::size_t* got) {
    for (;;) {
        ssize_t n = ::read(fd_of(handle), buffer, wanted);
        // A terminal whose line hung up reads as empty; that is no time-out.
        if (n == 0 && wanted > 0 && line_hung_up(fd_of(handle))) return false;
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR) return false;
    }
}

bool comm_write(CommHandle handle, const char* bytes, std::size_t count) {
    return write_all(fd_of(handle), bytes, count);
}

int comm_wait_ready(const CommWaitSources& sources, int timeout_ms) {
    const CommHandle handle = sources.line;
    pollfd fds[2] = {{fd_of(handle), POLLIN, 0}, {static_cast<int>(sources.keys), POLLIN, 0}};
    const nfds_t count = sources.keys != kKeysNotWatched ? 2 : 1;
    const std::int64_t deadline = timeout_ms < 0 ? 0 : monotonic_ms() + timeout_ms;
    for (;;) {
        int wait = -1;
        if (timeout_ms >= 0) {
            std::int64_t left = deadline - monotonic_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        int n = ::poll(fds, count, wait);
        if (n == 0) return WaitTimedOut;
        if (n < 0) return errno == EINTR ? WaitInterrupted : WaitLineLost;
        int result = 0;
        const short line = fds[0].revents;
        if (line & (POLLHUP | POLLERR | POLLNVAL)) {
            // What came in before the line hung up is still the controller's.
            std::uint32_t waiting = 0;
            result |= (line & POLLIN) && comm_bytes_waiting(handle, &waiting) && waiting > 0
                          ? WaitByteReady
                          : WaitLineLost;
        } else if (line & POLLIN) {
            result |= WaitByteReady;
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            result |= WaitConsoleInput;
        if (result != 0) return result;
    }
}

std::string comm_failure_reason() {
    if (last_failure == 0) return "";
    std::string reason = std::strerror(last_failure);
    if (!last_holder.empty()) reason += " (" + last_holder + ")";
    return reason;
}

const CommOps posix_comm_ops = {
    comm_open,
    comm_close,
    comm_get_properties,
    comm_setup_queues,
    comm_get_timeouts,
    comm_set_timeouts,
    comm_get_line_settings,
    comm_set_line_settings,
    comm_raise_dtr,
    comm_modem_status,
    comm_bytes_waiting,
    comm_read,
    comm_write,
    comm_wait_ready,
    device_path,
    comm_failure_reason,
};

}  // namespace

const CommOps& native_comm_ops() {
    return posix_comm_ops;
}

}  // namespace cncsend
