/*
 * Answers --help and --version before any job work: the whole command line, its arguments joined
 * by blanks, must equal one of the two options, and a file of that name being there makes it a job
 * name instead.
 */
#include "app/help_and_version.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/startup.hpp"
#include "platform/file_system.hpp"

namespace cncsend {

namespace {

constexpr const char* kUsage =
    "usage: cncsend [JOBFILE]\n"
    "\n"
    "Sends the job file line by line to the machine controller on the serial\n"
    "port COM1 (9600 baud, 8 data bits, no parity, 1 stop bit), one reply byte\n"
    "per line, after asking for the X, Y and Z offsets and the spindle speed.\n"
    "Escape during the transfer ends it at once. All arguments, joined by\n"
    "blanks, name the job file; without one only the preparation runs.\n"
    "\n"
    "down.cfg beside the program holds the three axis factors. On Linux COM1\n"
    "is /dev/ttyS0 unless CNCSEND_COM1 names another device. CNCSEND_LOG names\n"
    "a file that keeps a record of each run.\n"
    "\n"
    "  cncsend --help      this text\n"
    "  cncsend --version   the version\n";

// A job file may have any name: one that is there wins, and so does one
// the system cannot say anything about.
bool file_there(const std::string& name) {
    // An error from the query leaves a type other than not_found, so a name the system cannot
    // check counts as there; symlink_status also counts a dangling link.
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(native_file_name(name), error);
    return status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

bool answer_help_or_version() {
    // Index -1 joins all arguments, so "--help extra" matches neither option and goes on as a job
    // name.
    const std::string line = command_tail(-1);
    if ((line != "--help" && line != "--version") || file_there(line)) return false;
    if (line == "--help")
        std::fputs(kUsage, stdout);
    else
        std::fputs("cncsend " CNCSEND_VERSION "\n", stdout);
    std::fflush(stdout);
    return true;
}

}  // namespace cncsend
