/*
 * Maps the platform's file-system calls onto POSIX. Names pass through unchanged, and seek and
 * tell use the 64-bit off_t of fseeko and ftello. Byte ranges are locked with fcntl record locks
 * that fail at once instead of waiting.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.hpp"

namespace cncsend {

std::string native_file_name(const std::string& name) {
    return name;
}

bool names_plain_file_or_nothing(const std::string& native_name) {
    struct stat st {};
    // A name that stat cannot find passes too, so a file still to be created is accepted.
    if (stat(native_name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    // Pipes and terminals cannot be positioned: their length is unknown.
    errno = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
    return false;
}

bool stream_seek(std::FILE* stream, std::int64_t offset, int origin) {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // Origins 0, 1 and 2 index the whence table; any other value fails without seeking.
    if (origin < 0 || origin > 2) return false;
    return fseeko(stream, static_cast<off_t>(offset), whence[origin]) == 0;
}

std::int64_t stream_tell(std::FILE* stream) {
    off_t pos = ftello(stream);
    return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

namespace {
bool set_lock(std::FILE* stream, short type, std::uint32_t position, std::uint32_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(position);
    range.l_len = static_cast<off_t>(length);
    // F_SETLK never waits: a range another process holds fails at once. A length of 0 locks to the
    // end of the file.
    return fcntl(fileno(stream), F_SETLK, &range) == 0;
}
}  // namespace

bool stream_lock(std::FILE* stream, std::uint32_t position, std::uint32_t length, bool writable) {
    // Writable asks for an exclusive write lock; otherwise a shared read lock.
    return set_lock(stream, writable ? F_WRLCK : F_RDLCK, position, length);
}

bool stream_unlock(std::FILE* stream, std::uint32_t position, std::uint32_t length) {
    return set_lock(stream, F_UNLCK, position, length);
}

}  // namespace cncsend
