/*
 * Implements the ordinary file kind of channel on a C stdio stream kept in the channel's device
 * pointer. open_file_device picks the fopen mode from the channel's mode and access and installs
 * FileOps, whose slots all work on that stream. For the modes that read, it records the file size
 * and skips the byte order mark. Input mode is read as text: file_get_byte folds CR LF into LF and
 * stops at Ctrl-Z, and both at_end and byte reads follow that rule. Wide reads and writes move
 * each 16-bit unit as one byte.
 */
#include "channels/file_channel.hpp"

#include <cctype>
#include <cstring>

#include "channels/open_channel.hpp"
#include "platform/ascii_text.hpp"
#include "platform/file_system.hpp"

namespace cncsend {

namespace {

constexpr std::size_t kStreamBuffer = 8192;

std::FILE* stream_of(Channel& ch) {
    return static_cast<std::FILE*>(ch.device);
}

std::int64_t byte_order_mark_length(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return 3;
        case TextEncoding::Utf16:
            return 2;
        case TextEncoding::Utf32:
            return 4;
        default:
            return 0;
    }
}

bool is_text(const Channel& ch) {
    return ch.mode == ChannelMode::Input;
}

int file_at_end(Channel& ch) {
    std::FILE* f = stream_of(ch);
    if (!f) return -1;
    if (ch.mode == ChannelMode::Binary || ch.mode == ChannelMode::Random) {
        std::int64_t pos = stream_tell(f);
        // Binary and Random compare the stream position with the size recorded in the channel
        // rather than probing the stream.
        return pos >= ch.size ? -1 : 0;
    }
    if (std::feof(f)) return -1;
    int c = std::getc(f);
    if (c == EOF) return -1;
    // The peeked byte is pushed back, so at_end consumes nothing. In Input mode a waiting Ctrl-Z
    // counts as the end.
    std::ungetc(c, f);
    return (is_text(ch) && c == kCtrlZ) ? -1 : 0;
}

int file_close(Channel& ch) {
    if (std::FILE* f = stream_of(ch)) std::fclose(f);
    // With device cleared, every later slot finds no stream and returns InvalidCall or EOF.
    ch.device = nullptr;
    return 0;
}

int file_seek(Channel& ch, std::int64_t offset, int origin) {
    std::FILE* f = stream_of(ch);
    if (!f) return InvalidCall;
    if (origin == 2) std::fflush(f);
    return stream_seek(f, offset, origin) ? 0 : TransferFailure;
}

int file_tell(Channel& ch, std::int64_t& position) {
    std::FILE* f = stream_of(ch);
    if (!f) return InvalidCall;
    position = stream_tell(f);
    return 0;
}

std::size_t read_into(Channel& ch, char* buffer, std::size_t count) {
    std::FILE* f = stream_of(ch);
    // Only text mode reads byte by byte through file_get_byte, so CR LF and Ctrl-Z are handled;
    // other modes read the raw bytes in one fread.
    if (!is_text(ch)) return std::fread(buffer, 1, count, f);
    std::size_t n = 0;
    while (n < count) {
        int c = file_get_byte(ch);
        if (c == EOF) break;
        buffer[n++] = static_cast<char>(c);
    }
    return n;
}

int file_read(Channel& ch, char* buffer, std::size_t& count) {
    if (!stream_of(ch)) return InvalidCall;
    std::size_t got = read_into(ch, buffer, count);
    // The unfilled tail is zeroed and count becomes what was read: asking 10 bytes with 4 left
    // gives count 4 and six zero bytes.
    std::memset(buffer + got, 0, count - got);
    count = got;
    return 0;
}

int file_read_wide(Channel& ch, std::uint16_t* buffer, std::size_t& count) {
    if (!stream_of(ch)) return InvalidCall;
    std::string bytes(count, '\0');
    std::size_t got = read_into(ch, bytes.data(), count);
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = i < got ? static_cast<unsigned char>(bytes[i]) : 0;
    count = got;
    return 0;
}

int file_write(Channel& ch, const char* bytes, std::size_t count) {
    std::FILE* f = stream_of(ch);
    if (!f) return InvalidCall;
    return std::fwrite(bytes, 1, count, f) == count ? 0 : TransferFailure;
}

int file_write_wide(Channel& ch, const std::uint16_t* chars, std::size_t count) {
    std::string bytes(count, '\0');
    // Each unit keeps only its low byte, so 0x0141 is written as 0x41.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(chars[i]);
    return file_write(ch, bytes.data(), count);
}

int file_lock(Channel& ch, std::int64_t position, std::int64_t length) {
    std::FILE* f = stream_of(ch);
    if (!f || length == 0) return InvalidCall;
    // The lock is exclusive only when access allows writing and the mode is not Input. Position
    // and length are cut to 32 bits.
    const bool writable = ch.access != ChannelAccess::Read && ch.mode != ChannelMode::Input;
    return stream_lock(f, static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(length),
                       writable)
               ? 0
               : TransferFailure;
}

int file_unlock(Channel& ch, std::int64_t position, std::int64_t length) {
    std::FILE* f = stream_of(ch);
    if (!f || length == 0) return InvalidCall;
    return stream_unlock(f, static_cast<std::uint32_t>(position),
                         static_cast<std::uint32_t>(length))
               ? 0
               : TransferFailure;
}

int file_flush(Channel& ch) {
    std::FILE* f = stream_of(ch);
    if (!f) return InvalidCall;
    std::fflush(f);
    return 0;
}

// Opens the stream for the mode and access of the channel; may downgrade
// the access to Read. nullptr when no open succeeded.
std::FILE* open_stream(Channel& ch, const std::string& name) {
    switch (ch.mode) {
        case ChannelMode::Binary:
        case ChannelMode::Random: {
            if (ch.access == ChannelAccess::Read) return std::fopen(name.c_str(), "rb");
            if (ch.access == ChannelAccess::Write) return std::fopen(name.c_str(), "wb");
            // Default and ReadWrite first try to update an existing file. Then they try to create
            // it with w+b, which also truncates. Default alone finally falls back to read-only and
            // records that access.
            std::FILE* f = std::fopen(name.c_str(), "r+b");
            if (f) return f;
            if (ch.access != ChannelAccess::Default && ch.access != ChannelAccess::ReadWrite)
                return nullptr;
            f = std::fopen(name.c_str(), "w+b");
            if (f || ch.access != ChannelAccess::Default) return f;
            f = std::fopen(name.c_str(), "rb");
            if (f) ch.access = ChannelAccess::Read;
            return f;
        }
        case ChannelMode::Input:
            return std::fopen(name.c_str(), "rb");
        case ChannelMode::Output:
            return std::fopen(name.c_str(), "wb");
        default:
            // Append and any other mode open for appending.
            return std::fopen(name.c_str(), "ab");
    }
}

}  // namespace

const ChannelOps FileOps = {
    file_at_end, file_close,      file_seek, file_tell,   file_read,      file_read_wide,
    file_write,  file_write_wide, file_lock, file_unlock, file_read_line, file_flush,
};

int file_get_byte(Channel& ch) {
    std::FILE* f = stream_of(ch);
    if (!f) return EOF;
    int c = std::getc(f);
    if (!is_text(ch)) return c;
    if (c == kCtrlZ) {
        std::ungetc(c, f);
        return EOF;
    }
    if (c == '\r') {
        int next = std::getc(f);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, f);
    }
    return c;
}

int open_file_device(Channel& ch, const char* name, std::size_t length) {
    const std::string native = native_file_name(std::string(name, length));
    // Setting ops this early leaves nothing behind on failure, because open_channel zeroes the
    // record whenever the opener returns nonzero.
    ch.ops = &FileOps;
    if (static_cast<std::int32_t>(ch.mode) < 0 || static_cast<std::int32_t>(ch.mode) > 4)
        return InvalidCall;

    // The modes that read find the length first and stop there.
    const bool measured = ch.mode == ChannelMode::Binary || ch.mode == ChannelMode::Random ||
                          ch.mode == ChannelMode::Input;
    // Reading modes are refused with CannotOpen unless names_plain_file_or_nothing accepts the
    // native name.
    if (measured && !names_plain_file_or_nothing(native)) return CannotOpen;
    std::FILE* f = open_stream(ch, native);
    if (!f) return CannotOpen;
    // Each stream gets a fully buffered 8192-byte buffer chosen by stdio.
    std::setvbuf(f, nullptr, _IOFBF, kStreamBuffer);

    bool sized = true;
    switch (ch.mode) {
        case ChannelMode::Binary:
        case ChannelMode::Random:
        case ChannelMode::Input:
            // Size is taken at the end of the file, and reading then starts after the byte order
            // mark. A UTF-8 file of 100 bytes has size 100 and is read from offset 3.
            // open_file_channel always passes Ascii, which skips nothing.
            sized = stream_seek(f, 0, 2) && (ch.size = stream_tell(f)) >= 0 &&
                    stream_seek(f, byte_order_mark_length(ch.encoding), 0);
            break;
        case ChannelMode::Output:
            ch.size = 0;
            break;
        default:
            // Append records the position the stream reports just after opening as its size.
            sized = (ch.size = stream_tell(f)) >= 0;
            break;
    }
    if (!sized) {
        std::fclose(f);
        // The stream is closed here, so the failed open keeps no handle.
        return InvalidCall;
    }

    // A Default access still left after opening becomes ReadWrite. An access already downgraded to
    // Read stays Read.
    if (ch.access == ChannelAccess::Default) ch.access = ChannelAccess::ReadWrite;
    ch.device = f;
    // The name as given, not the native one, is compared, so "con" in any case marks the channel
    // ConsoleFile.
    if (same_ignoring_case(name, "CON")) ch.kind = ChannelKind::ConsoleFile;
    return 0;
}

int open_file_channel(const std::string& name, ChannelMode mode, ChannelAccess access,
                      std::int32_t lock_mode, int number, std::int32_t record_length) {
    // Only 1 to 255 are accepted, so resolve_channel cannot return nullptr below, and the console
    // and reserved slot cannot be opened here.
    if (number < 1 || number > kMaxChannel) return set_last_error(InvalidCall);
    return open_channel(*resolve_channel(number), name, mode, access, lock_mode, record_length,
                        TextEncoding::Ascii, open_file_device);
}

}  // namespace cncsend
