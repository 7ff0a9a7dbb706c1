/*
 * Opens and closes channel records in the table. open_channel refuses a channel already open,
 * resets the record, fills in mode, access, encoding and record length, and lets the kind's opener
 * attach the device. When the opener leaves size at -1, the size is found through the kind's seek
 * and tell. Closing calls the kind's close and then zeroes the record, which leaves ops empty and
 * so marks it closed.
 */
#include "channels/open_channel.hpp"

#include "platform/ascii_text.hpp"

namespace cncsend {

namespace {

bool uses_record_length(ChannelMode mode) {
    return mode == ChannelMode::Random || mode == ChannelMode::Input || mode == ChannelMode::Output;
}

// The opener left the size unknown: find it through the kind's operations.
void find_size(Channel& ch) {
    const ChannelOps& ops = *ch.ops;
    if (!ops.seek || !ops.tell) {
        ch.size = 0;
        return;
    }
    std::int64_t position = 0;
    switch (ch.mode) {
        case ChannelMode::Binary:
        case ChannelMode::Random:
        case ChannelMode::Input:
            // If seeking to the end fails, size stays -1 (unknown).
            if (ops.seek(ch, 0, 2) != 0) return;
            ops.tell(ch, position);
            ch.size = position;
            ops.seek(ch, 0, 0);
            return;
        case ChannelMode::Append:
            ops.tell(ch, position);
            ch.size = position;
            return;
        default:
            ch.size = 0;
            return;
    }
}

}  // namespace

int open_channel(Channel& ch, const std::string& name, ChannelMode mode, ChannelAccess access,
                 std::int32_t lock_mode, std::int32_t record_length, TextEncoding encoding,
                 DeviceOpener opener) {
    if (is_open(&ch)) return set_last_error(InvalidCall);
    // Set even when the open then fails. close_all_channels skips its sweep while this is false.
    io_state().any_channel_opened = true;

    ch = Channel{};
    ch.mode = mode;
    ch.encoding = encoding;
    ch.access = access;
    ch.lock_mode = lock_mode;
    ch.size = 0;
    ch.kind = ChannelKind::Ordinary;
    ch.column = 0;
    // Random, Input and Output get a record length, 128 when none positive is given. Binary and
    // Append get 0.
    ch.record_length = uses_record_length(mode) ? (record_length > 0 ? record_length : 128) : 0;

    // -1 marks the size unknown, so find_size runs unless the opener records one; the 0 set above
    // does not survive.
    ch.size = -1;
    const std::string copy = name;  // the opener gets its own NUL-terminated copy
    int code = opener(ch, copy.c_str(), copy.size());
    if (code != 0) {
        // On failure the record is zeroed again, so it reads as closed.
        ch = Channel{};
        return set_last_error(code);
    }
    if (ch.size == -1) find_size(ch);
    return set_last_error(Success);
}

TextEncoding parse_encoding_name(const std::optional<std::string>& name) {
    if (!name) return TextEncoding::Ascii;
    const std::string& text = *name;
    if (!starts_with_ignoring_case(text, "UTF")) return TextEncoding::Ascii;
    std::string rest = text.substr(3);
    if (!rest.empty() && rest[0] == '-') rest.erase(0, 1);
    // Only the first character after "UTF" and an optional dash is checked for 8: "utf8", "UTF-8"
    // and "UTF-8x" all give Utf8. 16 and 32 must match exactly.
    if (!rest.empty() && rest[0] == '8') return TextEncoding::Utf8;
    if (rest == "16") return TextEncoding::Utf16;
    if (rest == "32") return TextEncoding::Utf32;
    return TextEncoding::Ascii;
}

int close_channel(int number) {
    // Channel 0, the console, is refused here.
    Channel* ch = number == 0 ? nullptr : resolve_channel(number);
    if (!is_open(ch)) return set_last_error(InvalidCall);
    if (ch->ops->close) ch->ops->close(*ch);
    *ch = Channel{};
    return set_last_error(Success);
}

void close_all_channels() {
    IoState& state = io_state();
    if (!state.any_channel_opened) return;
    state.any_channel_opened = false;
    for (int number = 1; number <= kMaxChannel; ++number) {
        Channel& ch = state.channels.slots[number];
        if (is_open(&ch) && ch.ops->close) ch.ops->close(ch);
    }
    // Every numbered slot is zeroed, open or not. The console and the reserved slot are left
    // alone.
    for (int number = 1; number <= kMaxChannel; ++number) state.channels.slots[number] = Channel{};
}

}  // namespace cncsend
