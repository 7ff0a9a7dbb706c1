#pragma once
// Writes that a signal or a short write must not cut short, whatever they
// go to: a descriptor, the run record's file, the console.

#include <cerrno>
#include <cstddef>

namespace cncsend {

// Calls write_part(bytes, count), which writes some of the bytes and
// returns how many, or -1 with errno set, until all are written: again
// after a signal (EINTR) and after each part. False on failure, or when
// nothing more is taken (errno EIO then).
template <typename WritePart>
bool write_all_parts(WritePart write_part, const char* bytes, std::size_t count) {
    while (count > 0) {
        const long n = write_part(bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace cncsend
