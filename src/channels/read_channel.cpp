/*
 * Reads from channels by number, handing out bytes held in a channel's put-back store before
 * calling the kind's read or read_wide. read_channel can first move to a record position through
 * seek_to_record. For Random channels asked to pad, it also skips the rest of a record after a
 * short read. put_back_bytes puts bytes at the front of the four-byte store, so they come out
 * before any bytes held earlier. The position and end queries count held bytes as unread.
 */
#include "channels/read_channel.hpp"

#include <cstring>

#include "channels/open_channel.hpp"
#include "channels/write_channel.hpp"

namespace cncsend {

namespace {

ConsoleReadInstaller console_read_installer = nullptr;

// Hands out held put-back bytes, front first, and moves the rest up.
// Channels with a wider encoding hold each byte as a 16-bit unit.
std::size_t take_put_back(Channel& ch, void* buffer, std::size_t count, bool wide) {
    // Non-Ascii channels keep each held byte as two store bytes, so at most two such bytes fit.
    const std::size_t unit = ch.encoding == TextEncoding::Ascii ? 1 : 2;
    std::size_t held = static_cast<std::size_t>(ch.putback_count) / unit;
    std::size_t n = held < count ? held : count;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t value = ch.putback[i * unit];
        // Units are stored low byte first; a narrow read keeps only the low byte.
        if (unit == 2) value |= static_cast<std::uint16_t>(ch.putback[i * unit + 1] << 8);
        if (wide)
            static_cast<std::uint16_t*>(buffer)[i] = value;
        else
            static_cast<unsigned char*>(buffer)[i] = static_cast<unsigned char>(value);
    }
    const std::size_t used = n * unit;
    const std::size_t left = static_cast<std::size_t>(ch.putback_count) - used;
    std::memmove(ch.putback, ch.putback + used, left);
    ch.putback_count = static_cast<std::int32_t>(left);
    return n;
}

// A Random read covers whole records: skip what the short read left of the
// record, using up held put-back bytes before moving the stream.
int pad_to_record(Channel& ch, std::size_t delivered, bool wide) {
    const auto record = static_cast<std::size_t>(ch.record_length);
    const std::size_t bytes = wide ? 2 * delivered : delivered;
    // For record 128 and 100 bytes delivered, 28 are missing; a full 128 leaves 0.
    std::size_t missing = (record - bytes % record) % record;
    const auto dropped = static_cast<std::size_t>(ch.putback_count) < missing
                             ? static_cast<std::size_t>(ch.putback_count)
                             : missing;
    std::memmove(ch.putback, ch.putback + dropped, ch.putback_count - dropped);
    ch.putback_count -= static_cast<std::int32_t>(dropped);
    missing -= dropped;
    if (missing == 0) return 0;
    // Whatever held bytes did not cover is skipped with a seek from the current position.
    return ch.ops->seek(ch, static_cast<std::int64_t>(missing), 1);
}

}  // namespace

void set_console_read_installer(ConsoleReadInstaller install) {
    console_read_installer = install;
}

int read_channel(int number, std::int64_t position, void* buffer, std::size_t count,
                 std::size_t& delivered, unsigned options) {
    const bool pad_record = (options & PadRecord) != 0;
    const bool wide = (options & WideUnits) != 0;
    delivered = 0;
    Channel* ch = resolve_channel(number);
    if (!is_open(ch) || position < 0) return set_last_error(InvalidCall);

    // Position 0 means read where the channel stands; any other position is handed to
    // seek_to_record first.
    int code = position != 0 ? seek_to_record(*ch, position) : 0;
    std::size_t got = take_put_back(*ch, buffer, count, wide);

    // When held bytes fill the request, the kind's read is not called.
    if (code == 0 && got < count) {
        std::size_t wanted = count - got;
        if (wide) {
            if (!ch->ops->read_wide) {
                code = InvalidCall;
            } else {
                code = ch->ops->read_wide(*ch, static_cast<std::uint16_t*>(buffer) + got, wanted);
                // The kind's read sets wanted to what it actually delivered.
                got += wanted;
            }
        } else {
            if (!ch->ops->read) {
                code = InvalidCall;
            } else {
                code = ch->ops->read(*ch, static_cast<char*>(buffer) + got, wanted);
                got += wanted;
            }
        }
    }

    if (code == 0 && pad_record && ch->mode == ChannelMode::Random && ch->record_length != 0 &&
        ch->ops->seek) {
        // Padding needs a request of exactly one record; any other count fails with
        // TransferFailure.
        if (count != static_cast<std::size_t>(ch->record_length))
            code = TransferFailure;
        else
            code = pad_to_record(*ch, got, wide);
    }

    delivered = got;
    return set_last_error(code);
}

std::string read_bytes(std::int32_t count, int number) {
    Channel& console = *resolve_channel(0);
    // The console's read operation is installed on demand before any console read.
    if (console_read_installer && (!console.ops || !console.ops->read)) console_read_installer();

    Channel* ch = resolve_channel(number);
    if (!is_open(ch) || count <= 0) return {};

    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::size_t got = 0;
    if (ch == &console) {
        // The console is read repeatedly until every requested byte arrives.
        while (got < bytes.size()) {
            std::size_t delivered = 0;
            if (read_channel(number, 0, bytes.data() + got, bytes.size() - got, delivered,
                             PadRecord) != 0)
                return {};
            got += delivered;
        }
        return bytes;
    }
    // Other channels are read once, and the result is cut to what came.
    if (read_channel(number, 0, bytes.data(), bytes.size(), got, PadRecord) != 0) return {};
    bytes.resize(got);
    return bytes;
}

int channel_at_end(int number) {
    Channel* ch = resolve_channel(number);
    if (!is_open(ch) || !ch->ops->at_end) return -1;
    // Held bytes are still unread, so the channel is not at its end.
    if (ch->putback_count > 0) return 0;
    return ch->ops->at_end(*ch);
}

std::int64_t channel_length(int number) {
    Channel* ch = resolve_channel(number);
    if (!is_open(ch) || !ch->ops->seek || !ch->ops->tell) return 0;
    std::int64_t saved = 0;
    if (ch->ops->tell(*ch, saved) != 0) return 0;
    if (ch->ops->seek(*ch, 0, 2) != 0) return 0;
    std::int64_t length = 0;
    ch->ops->tell(*ch, length);
    // The earlier position is restored. The length is the raw end position, with held bytes not
    // subtracted.
    ch->ops->seek(*ch, saved, 0);
    return length;
}

std::int64_t channel_position(int number) {
    Channel* ch = resolve_channel(number);
    if (!is_open(ch) || !ch->ops->tell) return 0;
    std::int64_t told = 0;
    if (ch->ops->tell(*ch, told) != 0 || told == -1) return 0;
    // Held bytes are counted as unread. Random divides by record length: told 300 with 2 held and
    // record 128 gives 298/128 = 2. Input and Output divide by 128: told 640 gives 5.
    std::int64_t q = told - ch->putback_count;
    if (ch->mode == ChannelMode::Random && ch->record_length != 0) q /= ch->record_length;
    if (q == -1) return 0;
    if (ch->mode == ChannelMode::Input || ch->mode == ChannelMode::Output) return q / 128;
    return q;
}

int put_back_bytes(int number, const char* bytes, std::size_t count) {
    Channel* ch = resolve_channel(number);
    if (!is_open(ch)) return set_last_error(InvalidCall);
    set_last_error(Success);
    const bool wide = ch->encoding != TextEncoding::Ascii;
    const std::size_t needed = wide ? 2 * count : count;
    // The store holds four bytes: four put-back bytes on Ascii channels, two on wider ones.
    if (static_cast<std::size_t>(ch->putback_count) + needed > sizeof ch->putback)
        return set_last_error(TransferFailure);

    unsigned char fresh[sizeof ch->putback];
    std::size_t n = 0;
    // The bound repeats the check above in a form the compiler can follow.
    for (std::size_t i = 0; i < count && n + (wide ? 2 : 1) <= sizeof fresh; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        fresh[n++] = byte;
        // A 16-bit unit, sign-extended, low byte first.
        if (wide) fresh[n++] = (byte & 0x80) ? 0xFF : 0x00;
    }
    // Held bytes move back n places so the new ones go in front: holding "AB" and putting back "C"
    // leaves "CAB".
    for (int i = ch->putback_count - 1; i >= 0; --i) ch->putback[i + n] = ch->putback[i];
    for (std::size_t i = 0; i < n; ++i) ch->putback[i] = fresh[i];
    ch->putback_count += static_cast<std::int32_t>(n);
    return Success;
}

}  // namespace cncsend
