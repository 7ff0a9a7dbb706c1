/*
 * Writes whole buffers to a record file, keeping the last failed write's errno for
 * record_file_failure to describe.
 */
#include <cerrno>
#include <cstring>

#include "platform/record_file_backend.hpp"
#include "platform/write_parts.hpp"

namespace cncsend {

namespace {

int last_failure = 0;

}  // namespace

bool note_record_failure() {
    last_failure = errno;
    return false;
}

bool write_record_file(RecordFile file, const char* bytes, std::size_t count) {
    const auto write_part = [file](const char* part, std::size_t size) {
        return write_record_once(file, part, size);
    };
    // A failure records errno yet still yields false; success leaves any earlier failure in place.
    return write_all_parts(write_part, bytes, count) || note_record_failure();
}

std::string record_file_failure() {
    return last_failure != 0 ? std::strerror(last_failure) : "";
}

}  // namespace cncsend
