#pragma once
// Another program that has the serial device open without taking its lock
// (a getty, cat, a terminal program that trusts lock files, ModemManager
// probing a new adapter) would take reply bytes out of the line unseen. The
// search looks at the open files of every process the system lets this user
// see: all of them for root, the user's own otherwise.

#include <sys/types.h>

#include <string>

namespace cncsend {

struct PortHolder {
    pid_t pid = 0;
    std::string program;  // the process's command name
};

// Finds a process other than this one with the character device `device`
// (a st_rdev) open. Devices are compared by number, so a holder that opened
// it through another name (/dev/serial/by-id/...) counts too. A process
// that also holds the master of the same pseudo-terminal is the line's far
// end, not a second reader, and is left out: socat's pty pairs and
// simulators built on openpty() keep the slave open beside the master.
bool find_port_holder(dev_t device, PortHolder* holder);

// Finds the process that holds the flock (as picocom and tio take it) of the
// file `inode` on `file_system` (a st_ino and st_dev). /proc/locks shows the
// locks of every user, so another user's program is named too.
bool find_lock_holder(dev_t file_system, ino_t inode, PortHolder* holder);

}  // namespace cncsend
