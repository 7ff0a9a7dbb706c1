// The serial channel on real pseudo-terminals: the test holds the master
// side, the channel opens the slave through CNCSEND_COM1.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "channels/open_channel.hpp"
#include "channels/read_channel.hpp"
#include "platform/timer.hpp"
#include "serial/serial_port.hpp"

namespace cncsend {
namespace {

const char kController[] = "com1:9600,n,8,1,RS,DS0,CS0,CD0";

class PtyLine : public testing::Test {
  protected:
    void SetUp() override {
        // Kept from the test's children: a child holding the master would
        // be the line's far end.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave_path = ptsname(master);
        setenv("CNCSEND_COM1", slave_path.c_str(), 1);
    }
    void TearDown() override {
        close_all_channels();
        if (master >= 0) close(master);
        unsetenv("CNCSEND_COM1");
    }
    static int open(const std::string& text, int number = 2) {
        return open_serial_channel(text, ChannelMode::Binary, ChannelAccess::Default, 0, number, 0,
                                   std::nullopt);
    }
    static Channel& channel(int number = 2) { return *resolve_channel(number); }
    static int fd_of(int number = 2) {
        return static_cast<int>(
            static_cast<SerialOptions*>(channel(number).device)->open_port->handle);
    }
    std::string read_master(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            char buffer[256];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    // The pty moves bytes to the slave a little later than the write.
    static std::int64_t wait_for_waiting(std::int64_t wanted) {
        std::int64_t waiting = -1;
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(channel().ops->tell(channel(), waiting), 0);
            if (waiting >= wanted) break;
            sleep_ms(5);
        }
        return waiting;
    }
    int master = -1;
    std::string slave_path;
};

// Each open starts from a line that another program left dirty: odd
// parity, two stop bits, both flow controls, another input speed, cooked
// input and output. Nothing of it may stay.
TEST_F(PtyLine, AppliesRawLineSettingsWhateverTheLineHeldBefore) {
    const struct {
        const char* text;
        tcflag_t cflag_set;
        bool parity_check;
        cc_t vmin, vtime;
        std::uint32_t baud;
    } cases[] = {
        {kController, CS8, false, 1, 0, 9600},
        {"COM1:4800,M,8,1,CS0,DS0", CS8 | PARENB | PARODD | CMSPAR, false, 1, 0, 4800},
        {"COM1:1200,S,5,1.5,CS0,DS0", CS5 | PARENB | CMSPAR | CSTOPB, false, 1, 0, 1200},
        {"COM1:250000,N,8,1,CS0,DS0", CS8, false, 1, 0, 250000},
        // Last: the time-outs it sets stay with the device for later opens.
        {"COM1:19200,E,7,2,CS500,DS0,PE", CS7 | PARENB | CSTOPB | CRTSCTS, true, 1, 5, 19200},
    };
    // A pseudo-terminal always has 8 data bits and no parity bit, whatever
    // it is told; those two are left to the tests with a comm double and
    // to the UART of make hw-test.
    const tcflag_t pty_forced = CSIZE | PARENB;
    const tcflag_t modes = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    constexpr int kInputSpeedShift = 16;  // CIBAUD holds a speed code this far up
    for (const auto& c : cases) {
        termios dirty{};
        ASSERT_EQ(tcgetattr(master, &dirty), 0);
        dirty.c_cflag |= PARODD | CMSPAR | CSTOPB | CRTSCTS;
        dirty.c_cflag = (dirty.c_cflag & ~CIBAUD) | (B2400 << kInputSpeedShift);
        dirty.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP | INPCK | PARMRK | IUCLC;
        dirty.c_oflag |= OPOST | ONLCR | OCRNL;
        dirty.c_lflag |= ICANON | ECHO | ISIG | IEXTEN | ECHONL | XCASE;
        ASSERT_EQ(tcsetattr(master, TCSANOW, &dirty), 0);

        ASSERT_EQ(open(c.text), 0) << c.text;
        termios t{};
        ASSERT_EQ(tcgetattr(fd_of(), &t), 0);
        EXPECT_EQ(t.c_cflag & modes & ~pty_forced, c.cflag_set & ~pty_forced) << c.text;
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        const tcflag_t input_speed = (t.c_cflag & CIBAUD) >> kInputSpeedShift;
        EXPECT_TRUE(input_speed == 0 || input_speed == (t.c_cflag & CBAUD)) << c.text;
        EXPECT_EQ(t.c_iflag, c.parity_check ? static_cast<tcflag_t>(INPCK) : 0u) << c.text;
        EXPECT_EQ(t.c_oflag, 0u) << c.text;
        EXPECT_EQ(t.c_lflag, 0u) << c.text;
        EXPECT_EQ(t.c_cc[VMIN], c.vmin) << c.text;
        EXPECT_EQ(t.c_cc[VTIME], c.vtime) << c.text;
        LineSettings s{};
        ASSERT_TRUE(comm_ops().get_line_settings(fd_of(), &s));
        EXPECT_EQ(s.baud_rate, c.baud) << c.text;
        ASSERT_EQ(close_channel(2), 0);
    }
}

TEST_F(PtyLine, OpenIsExclusiveAndMissingOrStrangeDevicesFail) {
    ASSERT_EQ(open(kController), 0);
    EXPECT_EQ(open(kController, 3), 2);
    EXPECT_FALSE(is_open(resolve_channel(3)));
    ASSERT_EQ(close_channel(2), 0);
    EXPECT_EQ(open(kController, 3), 0);  // released by the close
    close_channel(3);

    // A pseudo-terminal has no modem lines to wait for.
    EXPECT_EQ(open("COM1:"), 1);

    setenv("CNCSEND_COM1", "/nonexistent/tty", 1);
    EXPECT_EQ(open(kController), 2);
    EXPECT_FALSE(is_open(resolve_channel(2)));

    // Not a terminal: settings unreadable, unless the modem check also fails.
    setenv("CNCSEND_COM1", "/dev/null", 1);
    EXPECT_EQ(open(kController), 8);
    EXPECT_EQ(open("COM1:9600,N,8,1,CS0"), 1);

    // Every COMn has its own variable; COM12 and port 0 find theirs.
    setenv("CNCSEND_COM12", slave_path.c_str(), 1);
    EXPECT_EQ(open("COM12:9600,N,8,1,DS0,CS0"), 0);
    close_channel(2);
    unsetenv("CNCSEND_COM12");
    setenv("CNCSEND_COM1", slave_path.c_str(), 1);
    EXPECT_EQ(open("AUX:9600,N,8,1,DS0,CS0"), 0);
}

enum class Holding { Reader, Locker, FarEnd };

// Starts `sleep` with the line open through `path` as its input: locked
// as picocom and tio lock it, or beside the pseudo-terminal's master, or
// neither. Returns once it runs.
pid_t start_holder(const std::string& path, int master, Holding holding) {
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
        if (holding == Holding::Locker && flock(0, LOCK_EX | LOCK_NB) != 0) _exit(126);
        // A copy, as the master itself is closed at the exec.
        if (holding == Holding::FarEnd && dup(master) < 0) _exit(126);
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
    for (int i = 0; holder > 0 && i < 400; ++i) {
        char name[16] = {};
        const int fd = ::open(comm.c_str(), O_RDONLY);
        const ssize_t n = fd >= 0 ? ::read(fd, name, sizeof name - 1) : -1;
        if (fd >= 0) close(fd);
        if (n > 0 && std::string(name) == "sleep\n") break;
        sleep_ms(5);
    }
    return holder;
}

// A program that opened the line before us would read the controller's
// replies, whether it locked the line (picocom, tio) or not (cat, a
// getty): the port is refused, naming that program, and free again once
// it has gone. It opens the line through a name of its own, which must not
// hide it. A program that also holds the pseudo-terminal's master is the
// far end of the line (socat's pty pairs, a simulator built on openpty())
// and takes nothing from it.
TEST_F(PtyLine, APortAnotherProgramHoldsIsRefusedNamingItButNotTheFarEnd) {
    const std::string alias = "/tmp/cncsend-pty-alias-" + std::to_string(getpid());
    ASSERT_EQ(symlink(slave_path.c_str(), alias.c_str()), 0);
    const struct {
        const char* what;
        Holding holding;
        bool refused;
    } cases[] = {
        {"a reader", Holding::Reader, true},
        {"a lock", Holding::Locker, true},
        {"the far end", Holding::FarEnd, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t holder = start_holder(alias, master, c.holding);
        ASSERT_GT(holder, 0);
        if (c.refused) {
            EXPECT_EQ(open(kController), 2);
            EXPECT_EQ(
                describe_serial_open_failure(kController).reason,
                std::string(strerror(EBUSY)) + " (sleep, Prozess " + std::to_string(holder) + ")");
        } else {
            EXPECT_EQ(open(kController), 0) << describe_serial_open_failure(kController).reason;
            close_channel(2);
        }
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        EXPECT_EQ(open(kController), 0);
        close_channel(2);
    }
    unlink(alias.c_str());
}

// The open locks the line and makes it exclusive, and every end gives both
// back: the close and each end signal. Else the next cncsend finds the
// line busy while the far end keeps the terminal open.
TEST_F(PtyLine, EveryEndGivesTheLineBack) {
    for (const int end : {0, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(end == 0 ? "close" : strsignal(end));
        int opened[2];
        ASSERT_EQ(pipe(opened), 0);
        const pid_t child = fork();
        if (child == 0) {
            const char result = open(kController) == 0 ? 'y' : 'n';
            if (end == 0) close_channel(2);
            if (::write(opened[1], &result, 1) != 1) _exit(126);
            pause();
            _exit(0);
        }
        ASSERT_GT(child, 0);
        ::close(opened[1]);
        char result = 0;
        EXPECT_EQ(::read(opened[0], &result, 1), 1);
        ::close(opened[0]);
        EXPECT_EQ(result, 'y');
        kill(child, end == 0 ? SIGKILL : end);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        // Root opens past the exclusive flag: the flag itself is asked.
        const int fd = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        int exclusive = -1;
        ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
}

// 1.5 stop bits go with 5 data bits only, 2 with 6 to 8: other pairings
// are refused as on Windows, and the port is left free.
TEST_F(PtyLine, StopBitsThatDoNotFitTheDataBitsAreRefused) {
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"COM1:9600,N,8,1.5,CS0,DS0", 1},
        {"COM1:9600,N,7,1.5,CS0,DS0", 1},
        {"COM1:9600,N,6,1.5,CS0,DS0", 1},
        {"COM1:9600,N,5,2,CS0,DS0", 1},
        {"COM1:9600,N,6,2,CS0,DS0", 0},
        {"COM1:9600,N,8,2,CS0,DS0", 0},
        // Last: after 5 data bits, some kernels refuse 6 or 7 on a pty.
        {"COM1:9600,N,5,1,CS0,DS0", 0},
        {"COM1:9600,N,5,1.5,CS0,DS0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open(c.text), c.code) << c.text;
        EXPECT_EQ(last_error(), c.code) << c.text;
        EXPECT_EQ(is_open(resolve_channel(2)), c.code == 0) << c.text;
        close_channel(2);
    }
    EXPECT_EQ(open(kController), 0) << "the port stays free";
}

TEST_F(PtyLine, WritesBytesExactlyAsGiven) {
    ASSERT_EQ(open(kController), 0);
    const std::string line = "G01 X1.5\r\n";
    const std::string odd("\0\xff\x1b\r\n\n\r", 7);
    EXPECT_EQ(channel().ops->write(channel(), line.data(), line.size()), 0);
    EXPECT_EQ(channel().ops->write(channel(), odd.data(), odd.size()), 0);
    EXPECT_EQ(read_master(line.size() + odd.size()), line + odd);
}

TEST_F(PtyLine, CountsWaitingBytesAndReadsThemOneByOne) {
    ASSERT_EQ(open(kController), 0);
    EXPECT_EQ(channel_at_end(2), 1);
    EXPECT_EQ(channel_length(2), 0);
    ASSERT_EQ(::write(master, "0\r\n1\x1b", 5), 5);
    EXPECT_EQ(serial_wait_ready(2, kKeysNotWatched, 2000) & WaitByteReady, WaitByteReady);
    EXPECT_EQ(wait_for_waiting(5), 5);
    EXPECT_EQ(channel_position(2), 5);
    EXPECT_EQ(channel_at_end(2), 0);
    std::string got;
    for (int i = 0; i < 5; ++i) got += read_bytes(1, 2);
    EXPECT_EQ(got, "0\r\n1\x1b");
    EXPECT_EQ(channel_position(2), 0);
    EXPECT_EQ(channel_at_end(2), 1);

    // A byte given back is counted apart from the line and read first.
    ASSERT_EQ(::write(master, "7", 1), 1);
    EXPECT_EQ(wait_for_waiting(1), 1);
    ASSERT_EQ(put_back_bytes(2, "x", 1), 0);
    EXPECT_EQ(serial_wait_ready(2, kKeysNotWatched, 0), WaitByteReady);
    EXPECT_EQ(channel_position(2), 0);
    EXPECT_EQ(read_bytes(1, 2), "x");
    EXPECT_EQ(read_bytes(1, 2), "7");
}

// Lines are read from what has arrived, never waiting for bytes that may
// not come. A read that waits anyway is ended by hanging up the line, and
// the test fails.
TEST_F(PtyLine, ReadLineTakesWhatHasArrivedAndStopsThere) {
    ASSERT_EQ(open(kController), 0);
    const auto line_now = [this] {
        std::string line = "untouched";
        auto done = std::async(std::launch::async, [&line] { read_line(2, line); });
        if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << "read_line waits for bytes that are not there";
            ::close(master);
            master = -1;
        }
        done.wait();
        return line;
    };
    EXPECT_EQ(line_now(), "") << "nothing waiting";
    ASSERT_EQ(::write(master, "G1\r\nAB", 6), 6);
    ASSERT_EQ(wait_for_waiting(6), 6);
    EXPECT_EQ(line_now(), "G1");
    EXPECT_EQ(line_now(), "AB") << "no line end";
    EXPECT_EQ(line_now(), "");
    if (master < 0) return;
    ASSERT_EQ(::write(master, "X\r", 2), 2);
    ASSERT_EQ(wait_for_waiting(2), 2);
    EXPECT_EQ(line_now(), "X") << "a CR last: nothing after it is waited for";
    EXPECT_EQ(last_error(), 0);
}

TEST_F(PtyLine, ReadKeepsTheDevicesTimeOutsAndReturnsNothingWhenTheyExpire) {
    int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 1;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    ::close(slave);

    ASSERT_EQ(open(kController), 0);
    char byte = 'x';
    std::size_t count = 1;
    const std::int64_t start = monotonic_ms();
    EXPECT_EQ(channel().ops->read(channel(), &byte, count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_GE(monotonic_ms() - start, 80);
}

TEST_F(PtyLine, WaitReportsTimeOutConsoleInputAndHangUp) {
    ASSERT_EQ(open(kController), 0);
    const std::int64_t start = monotonic_ms();
    EXPECT_EQ(serial_wait_ready(2, kKeysNotWatched, 150), WaitTimedOut);
    EXPECT_GE(monotonic_ms() - start, 140);

    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    const int saved_stdin = dup(0);
    dup2(keys[0], 0);
    ASSERT_EQ(::write(keys[1], "k", 1), 1);
    const int ready = serial_wait_ready(2, STDIN_FILENO, 2000);
    dup2(saved_stdin, 0);
    for (int fd : {saved_stdin, keys[0], keys[1]}) ::close(fd);
    EXPECT_EQ(ready, WaitConsoleInput);

    ::close(master);
    master = -1;
    EXPECT_EQ(serial_wait_ready(2, kKeysNotWatched, 2000) & WaitLineLost, WaitLineLost);
    char byte = 0;
    std::size_t count = 1;
    EXPECT_EQ(channel().ops->read(channel(), &byte, count), 3);
    EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace cncsend
