/*
 * Gives write_all_parts one ::write call per part, so the whole buffer reaches the descriptor
 * despite short writes.
 */
#include "platform/posix/write_all.hpp"

#include <unistd.h>

#include "platform/write_parts.hpp"

namespace cncsend {

bool write_all(int fd, const char* bytes, std::size_t count) {
    const auto write_part = [fd](const char* part, std::size_t size) {
        return static_cast<long>(::write(fd, part, size));
    };
    return write_all_parts(write_part, bytes, count);
}

}  // namespace cncsend
