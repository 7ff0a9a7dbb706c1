#include "platform/posix/port_holder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace cncsend {

namespace {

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

// Only the links to files are looked at: sockets, pipes and anonymous
// inodes read as "socket:[...]" and the like, and stat() on them is wasted.
bool names_a_file(int fd_folder, const char* entry) {
    char target[2];
    return readlinkat(fd_folder, entry, target, sizeof target) > 0 && target[0] == '/';
}

bool has_open(int process_folder, dev_t device) {
    Folder fds(openat(process_folder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fds.dir) return false;  // another user's process, or gone
    const int folder = dirfd(fds.dir);
    while (const dirent* entry = readdir(fds.dir)) {
        if (entry->d_name[0] == '.' || !names_a_file(folder, entry->d_name)) continue;
        struct stat file {};
        if (fstatat(folder, entry->d_name, &file, 0) == 0 && S_ISCHR(file.st_mode) &&
            file.st_rdev == device)
            return true;
    }
    return false;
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
        const bool found = has_open(folder, device);
        if (found) *holder = PortHolder{pid, command_name(folder)};
        ::close(folder);
        if (found) return true;
    }
    return false;
}

}  // namespace cncsend
