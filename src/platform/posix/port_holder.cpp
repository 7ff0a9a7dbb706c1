#include "platform/posix/port_holder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cncsend {

namespace {

// The kernel's numbers for /dev/ptmx and for the slaves /dev/pts/N.
constexpr unsigned kPtmxMajor = 5, kPtmxMinor = 2;
constexpr unsigned kPtySlaveMajor = 136, kPtySlaveMajors = 8;

struct Folder {
    DIR* dir;
    explicit Folder(int fd) : dir(fd >= 0 ? fdopendir(fd) : nullptr) {
        if (fd >= 0 && !dir) ::close(fd);
    }
    ~Folder() {
        if (dir) closedir(dir);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

pid_t pid_named(const char* name) {
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    return end != name && *end == '\0' && value > 0 ? static_cast<pid_t>(value) : 0;
}

// The N of /dev/pts/N, -1 for a device that is no pseudo-terminal's slave.
long pty_index(dev_t device) {
    const unsigned number = major(device);
    if (number < kPtySlaveMajor || number >= kPtySlaveMajor + kPtySlaveMajors) return -1;
    return static_cast<long>(number - kPtySlaveMajor) * 256 + static_cast<long>(minor(device));
}

// Only the links to files are looked at: sockets, pipes and anonymous
// inodes read as "socket:[...]" and the like, and stat() on them is wasted.
bool names_a_file(int fd_folder, const char* entry) {
    char target[2];
    return readlinkat(fd_folder, entry, target, sizeof target) > 0 && target[0] == '/';
}

// Whether the process's descriptor `entry`, a /dev/ptmx, is the master of
// pseudo-terminal `index`: its fdinfo tells the pty's number.
bool is_master_of(int process_folder, const char* entry, long index) {
    const std::string path = std::string("fdinfo/") + entry;
    const int fd = openat(process_folder, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* field = std::strstr(text, "tty-index:");
    if (!field) return false;
    const char* number = field + std::strlen("tty-index:");
    char* end = nullptr;
    const long value = std::strtol(number, &end, 10);
    return end != number && value == index;
}

// Whether the process holds the device without being the line's far end.
bool holds_as_another_reader(int process_folder, dev_t device) {
    Folder fds(openat(process_folder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fds.dir) return false;  // another user's process, or gone
    const int folder = dirfd(fds.dir);
    const long index = pty_index(device);
    bool holds = false;
    while (const dirent* entry = readdir(fds.dir)) {
        if (entry->d_name[0] == '.' || !names_a_file(folder, entry->d_name)) continue;
        struct stat file {};
        if (fstatat(folder, entry->d_name, &file, 0) != 0 || !S_ISCHR(file.st_mode)) continue;
        if (file.st_rdev == device) holds = true;
        if (index >= 0 && file.st_rdev == makedev(kPtmxMajor, kPtmxMinor) &&
            is_master_of(process_folder, entry->d_name, index))
            return false;
    }
    return holds;
}

std::string command_name(int process_folder) {
    const int fd = openat(process_folder, "comm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "?";
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string name(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name.empty() ? "?" : name;
}

int process_folder(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid);
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool find_port_holder(dev_t device, PortHolder* holder) {
    Folder processes(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!processes.dir) return false;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(processes.dir)) {
        const pid_t pid = pid_named(entry->d_name);
        if (pid == 0 || pid == self) continue;
        const int folder =
            openat(dirfd(processes.dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;
        const bool found = holds_as_another_reader(folder, device);
        if (found) *holder = PortHolder{pid, command_name(folder)};
        ::close(folder);
        if (found) return true;
    }
    return false;
}

bool find_lock_holder(dev_t file_system, ino_t inode, PortHolder* holder) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return false;
    bool found = false;
    char line[256];
    while (!found && std::fgets(line, sizeof line, locks)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1b:3 0 EOF": the holder's pid,
        // then the file system's numbers in hex and the inode. A waiter's
        // line has "->" where the kind stands.
        char kind[16];
        long pid = 0;
        unsigned fs_major = 0, fs_minor = 0;
        unsigned long long number = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &fs_major, &fs_minor,
                        &number) != 5 ||
            std::strcmp(kind, "FLOCK") != 0 || pid <= 0 || pid == getpid() ||
            makedev(fs_major, fs_minor) != file_system || number != inode)
            continue;
        const int folder = process_folder(static_cast<pid_t>(pid));
        if (folder < 0) continue;  // gone; a child it passed the lock to holds it
        *holder = PortHolder{static_cast<pid_t>(pid), command_name(folder)};
        ::close(folder);
        found = true;
    }
    std::fclose(locks);
    return found;
}

}  // namespace cncsend
