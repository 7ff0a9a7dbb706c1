/*
 * Writes bytes or widened 16-bit units to a numbered channel through its operation table,
 * optionally after seek_to_record moves it to a 1-based record. After a successful write it can
 * skip the rest of a Random record and keep the channel's column in step with the text written;
 * every code goes through set_last_error.
 */
#include "channels/write_channel.hpp"

#include <string>

namespace cncsend {

// Put-back bytes belong to the old position and are dropped. Position 3 on a Random channel with
// 128-byte records seeks to offset 256; on other channels it seeks to byte offset 2.
int seek_to_record(Channel& ch, std::int64_t position) {
    if (!is_open(&ch) || !ch.ops->seek) return set_last_error(InvalidCall);
    ch.putback_count = 0;
    std::int64_t offset = position - 1;
    if (ch.mode == ChannelMode::Random) offset *= ch.record_length;
    return set_last_error(ch.ops->seek(ch, offset, 0));
}

int write_channel(int number, std::int64_t position, const char* bytes, std::size_t count,
                  unsigned options) {
    const bool pad_record = (options & PadRecord) != 0;
    const bool track_column = (options & TrackColumn) != 0;
    const bool wide = (options & WideUnits) != 0;
    Channel* ch = resolve_channel(number);
    if (!is_open(ch) || position < 0) return set_last_error(InvalidCall);
    ch->putback_count = 0;
    if (position != 0) {
        int code = seek_to_record(*ch, position);
        if (code != 0) return code;
    }

    int code;
    if (wide) {
        if (!ch->ops->write_wide) return set_last_error(InvalidCall);
        // Each byte becomes one 16-bit unit.
        std::basic_string<std::uint16_t> chars(bytes, bytes + count);
        code = ch->ops->write_wide(*ch, chars.data(), count);
    } else {
        if (!ch->ops->write) return set_last_error(InvalidCall);
        code = ch->ops->write(*ch, bytes, count);
    }

    if (code == 0 && pad_record && ch->mode == ChannelMode::Random && ch->record_length != 0 &&
        ch->ops->seek) {
        const auto record = static_cast<std::size_t>(ch->record_length);
        // Padding needs exactly one record's worth of units; any other count fails with
        // TransferFailure, though the units are already written.
        if (count != record) return set_last_error(TransferFailure);
        const std::size_t written = wide ? 2 * count : count;
        const std::size_t missing = (record - written % record) % record;
        if (missing != 0) code = ch->ops->seek(*ch, static_cast<std::int64_t>(missing), 1);
    }

    if (code == 0 && track_column) {
        std::size_t i = count;
        while (i > 0 && bytes[i - 1] != '\r' && bytes[i - 1] != '\n') --i;
        if (i > 0)
            ch->column = static_cast<std::int32_t>(count - i);
        else
            ch->column += static_cast<std::int32_t>(count);
        if (ch->width != 0)
            ch->column =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(ch->column) % ch->width);
    }
    return set_last_error(code);
}

}  // namespace cncsend
