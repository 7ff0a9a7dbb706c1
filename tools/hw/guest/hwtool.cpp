// The guest's helper for the serial-driver rig, linked statically so the
// initramfs needs nothing but busybox beside it.
//
//   hwtool line DEVICE        prints the line as the driver has it set (through
//                             the descriptor of the program that holds it)
//   hwtool operator CMD ARGS  runs CMD as the operator (uid 1000) in a session
//                             of its own, with standard input (when it is a
//                             terminal) as its terminal

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uid_t kOperator = 1000;

// The descriptor of a process that has the device open, taken over with
// pidfd_getfd: opening the device again would raise DTR and RTS, as every
// open of a terminal port does, and so change what is to be read.
int borrow(const char* device) {
    struct stat wanted {};
    if (stat(device, &wanted) != 0) return -1;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    int fd = -1;
    while (const dirent* process = readdir(proc)) {
        const int pid = std::atoi(process->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        const std::string folder = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = opendir(folder.c_str());
        if (!fds) continue;
        while (const dirent* entry = readdir(fds)) {
            struct stat held {};
            const int number = std::atoi(entry->d_name);
            if (entry->d_name[0] == '.' ||
                stat((folder + "/" + entry->d_name).c_str(), &held) != 0 ||
                !S_ISCHR(held.st_mode) || held.st_rdev != wanted.st_rdev)
                continue;
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            if (pidfd >= 0) {
                fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, number, 0));
                close(pidfd);
            }
            if (fd >= 0) break;
        }
        closedir(fds);
        if (fd >= 0) break;
    }
    closedir(proc);
    return fd;
}

int show_line(const char* device) {
    int fd = borrow(device);
    // Root gets past the exclusive flag of the program under test.
    if (fd < 0) fd = open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::printf("line %s: %s\n", device, std::strerror(errno));
        return 1;
    }
    termios t{};
    int lines = 0;
    serial_struct serial{};
    if (tcgetattr(fd, &t) != 0 || ioctl(fd, TIOCMGET, &lines) != 0) {
        std::printf("line %s: %s\n", device, std::strerror(errno));
        return 1;
    }
    const bool has_serial = ioctl(fd, TIOCGSERIAL, &serial) == 0;
    const speed_t speed = cfgetospeed(&t);
    const bool raw = !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
                     !(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
    const char* size = (t.c_cflag & CSIZE) == CS8 ? "8" : (t.c_cflag & CSIZE) == CS7 ? "7" : "<8";
    std::printf(
        "speed=%s bits=%s parity=%s stop=%s raw=%d crtscts=%d xonxoff=%d dtr=%d rts=%d "
        "low_latency=%s\n",
        speed == B9600 ? "9600" : "other", size, (t.c_cflag & PARENB) ? "on" : "none",
        (t.c_cflag & CSTOPB) ? "2" : "1", raw ? 1 : 0, (t.c_cflag & CRTSCTS) ? 1 : 0,
        (t.c_iflag & (IXON | IXOFF | IXANY)) ? 1 : 0, (lines & TIOCM_DTR) ? 1 : 0,
        (lines & TIOCM_RTS) ? 1 : 0,
        !has_serial                          ? "?"
        : (serial.flags & ASYNC_LOW_LATENCY) ? "1"
                                             : "0");
    close(fd);
    return 0;
}

int as_operator(char** argv) {
    if (setsid() < 0 || (isatty(0) && ioctl(0, TIOCSCTTY, 1) != 0)) {
        std::perror("hwtool: session");
        return 126;
    }
    if (setgroups(0, nullptr) != 0 || setgid(kOperator) != 0 || setuid(kOperator) != 0) {
        std::perror("hwtool: operator");
        return 126;
    }
    // Started in the background of a shell without job control, the
    // program would find Ctrl+C ignored; an operator's login has it on.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execvp(argv[0], argv);
    std::perror(argv[0]);
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "line") == 0) return show_line(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "operator") == 0) return as_operator(argv + 2);
    std::fprintf(stderr, "usage: hwtool line DEVICE | hwtool operator CMD [ARGS]\n");
    return 2;
}
