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
// it through another name (/dev/serial/by-id/...) counts too.
bool find_port_holder(dev_t device, PortHolder* holder);

}  // namespace cncsend
