#include <stdio.h>

#include "platform/file_system.hpp"

namespace cncsend {

namespace {

// The stream's lock is held across the whole run, so each byte costs no
// lock of its own.
#ifdef _WIN32
void hold(std::FILE* stream) {
    _lock_file(stream);
}
void release(std::FILE* stream) {
    _unlock_file(stream);
}
int next_byte(std::FILE* stream) {
    return std::getc(stream);  // takes the held lock again, cheaply
}
#else
void hold(std::FILE* stream) {
    flockfile(stream);
}
void release(std::FILE* stream) {
    funlockfile(stream);
}
int next_byte(std::FILE* stream) {
    return getc_unlocked(stream);
}
#endif

}  // namespace

int stream_read_until(std::FILE* stream, std::string& text, const ByteSet& stops) {
    char chunk[4096];
    std::size_t held = 0;
    int c;
    hold(stream);
    while ((c = next_byte(stream)) != EOF && !stops[static_cast<unsigned char>(c)]) {
        chunk[held++] = static_cast<char>(c);
        if (held == sizeof chunk) {
            text.append(chunk, held);
            held = 0;
        }
    }
    release(stream);
    text.append(chunk, held);
    return c;
}

}  // namespace cncsend
