#pragma once
// Writes that a signal or a short write must not cut short.

#include <cstddef>

namespace cncsend {

// All bytes to the descriptor, again after EINTR and after each part;
// false on failure or when nothing more is taken.
bool write_all(int fd, const char* bytes, std::size_t count);

}  // namespace cncsend
