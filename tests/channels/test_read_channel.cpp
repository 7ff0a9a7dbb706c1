/*
 * Drives the number-based read interface over files that the ChannelFiles fixture opens with
 * open_with: read_channel, read_bytes, put_back_bytes, channel_at_end, channel_length,
 * channel_position and read_line. Put-back bytes sit in front of the file's data and shift the
 * reported position back. The console slot 0 is set up by hand with a one-key-per-call read to
 * show how read_bytes loops.
 */
#include <cstdint>
#include <fstream>
#include <string>

#include "channel_files.hpp"
#include "channels/read_channel.hpp"
#include "channels/write_channel.hpp"

namespace cncsend {
namespace {

// The buffer is pre-filled with '?' and delivered with 99, so a call that leaves delivered unset
// shows up as a long result instead of the expected text. pad chooses PadRecord over
// PlainTransfer.
std::string read_at(int number, std::int64_t position, std::size_t count, bool pad,
                    int expected_code = 0) {
    std::string buffer(count, '?');
    std::size_t delivered = 99;
    EXPECT_EQ(read_channel(number, position, buffer.data(), count, delivered,
                           pad ? PadRecord : PlainTransfer),
              expected_code);
    buffer.resize(delivered);
    return buffer;
}

TEST_F(ChannelFiles, ClosedAndUnknownChannelsGiveNeutralValues) {
    open_with(3, "abc", ChannelMode::Binary);
    close_channel(3);
    // A closed slot, slot 0, negative numbers and 256 all read as closed.
    for (int number : {3, 0, -1, 256, -7}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(read_at(number, 0, 4, false, 1), "");
        set_last_error(0);
        // read_bytes on a closed slot gives nothing and, unlike read_channel, sets no error.
        EXPECT_EQ(read_bytes(4, number), "");
        EXPECT_EQ(last_error(), 0);
        // at_end reports -1, the end, while length and position report 0.
        EXPECT_EQ(channel_at_end(number), -1);
        EXPECT_EQ(channel_length(number), 0);
        EXPECT_EQ(channel_position(number), 0);
    }
    open_with(1, "abc", ChannelMode::Binary);
    // A negative position is refused with 1 even on an open channel.
    EXPECT_EQ(read_at(1, -1, 2, false, 1), "");
}

TEST_F(ChannelFiles, ReadBytesGivesWhatIsLeft) {
    open_with(1, "abcdefgh", ChannelMode::Binary);
    EXPECT_EQ(read_bytes(5, 1), "abcde");
    // The second call asks for five bytes and gets the three that are left. At the end, and for a
    // count of zero, the result is empty.
    EXPECT_EQ(read_bytes(5, 1), "fgh");
    EXPECT_EQ(read_bytes(5, 1), "");
    EXPECT_EQ(read_bytes(0, 1), "");
}

TEST_F(ChannelFiles, PutBackBytesAreReadFirstAndCount) {
    open_with(1, "ABCDEF", ChannelMode::Binary);
    EXPECT_EQ(read_bytes(6, 1), "ABCDEF");
    EXPECT_EQ(channel_at_end(1), -1);
    EXPECT_EQ(channel_position(1), 6);

    // Putting back two bytes after the end moves the position back from 6 to 4 and clears the end
    // state, but the length stays 6.
    ASSERT_EQ(put_back_bytes(1, "EF", 2), 0);
    EXPECT_EQ(channel_at_end(1), 0);
    EXPECT_EQ(channel_position(1), 4);
    EXPECT_EQ(channel_length(1), 6);

    EXPECT_EQ(read_bytes(1, 1), "E");
    EXPECT_EQ(channel_position(1), 5);
    // The put-back E is already consumed, so the request for four bytes gets only the F that is
    // left.
    EXPECT_EQ(read_bytes(4, 1), "F");
    EXPECT_EQ(channel_at_end(1), -1);
}

TEST_F(ChannelFiles, PositionAndLengthByMode) {
    const std::string bytes(300, 'x');
    open_with(1, bytes, ChannelMode::Binary);
    open_with(2, bytes, ChannelMode::Input);
    open_with(3, bytes, ChannelMode::Random, 64);
    EXPECT_EQ(read_bytes(300, 1).size(), 300u);
    EXPECT_EQ(read_bytes(300, 2).size(), 300u);
    EXPECT_EQ(read_at(3, 0, 130, false), std::string(130, 'x'));

    EXPECT_EQ(channel_position(1), 300);
    // Input counts in 128-byte blocks: 300 bytes read give 300 / 128 = 2.
    EXPECT_EQ(channel_position(2), 2);  // whole 128-byte blocks
    // Random counts in its 64-byte records: 130 bytes read give 130 / 64 = 2.
    EXPECT_EQ(channel_position(3), 2);  // whole records
    for (int number : {1, 2, 3}) EXPECT_EQ(channel_length(number), 300);
    EXPECT_EQ(channel_position(3), 2);  // measuring the length keeps the place

    const std::string out = write_file("out", "");
    ASSERT_EQ(open_file_channel(out, ChannelMode::Output, ChannelAccess::Default, 0, 4, 0), 0);
    ASSERT_EQ(write_channel(4, 0, bytes.data(), bytes.size(), PlainTransfer), 0);
    // Output also reports 128-byte blocks: 300 bytes written give 2, while the length is the 300
    // bytes on disk.
    EXPECT_EQ(channel_position(4), 2);
    EXPECT_EQ(channel_length(4), 300);
}

TEST_F(ChannelFiles, InputModeReadsText) {
    // The literal is split because d is a hex digit and would otherwise join \x1a into one escape.
    open_with(1,
              "a\r\nb\rc\x1a"
              "d",
              ChannelMode::Input);
    // The Ctrl-Z ends the data: the d after it is never delivered, and the next read gives
    // nothing.
    EXPECT_EQ(read_bytes(10, 1), "a\nb\rc");
    EXPECT_EQ(channel_at_end(1), -1);
    EXPECT_EQ(read_bytes(10, 1), "");
}

TEST_F(ChannelFiles, EndTestUsesTheLengthFoundAtOpen) {
    const std::string path = write_file("grows", "abc");
    ASSERT_EQ(open_file_channel(path, ChannelMode::Binary, ChannelAccess::Read, 0, 1, 0), 0);
    // Two bytes are appended through another stream after the open.
    std::ofstream(path, std::ios::binary | std::ios::app) << "de";
    EXPECT_EQ(read_bytes(3, 1), "abc");
    // The end test compares with the 3 bytes found at the open, so the channel is at its end
    // although the file now holds 5, which channel_length measures anew.
    EXPECT_EQ(channel_at_end(1), -1);
    EXPECT_EQ(channel_length(1), 5);
}

TEST_F(ChannelFiles, RandomReadsWholeRecords) {
    open_with(1, "AAAABBBBCC", ChannelMode::Random, 4);
    // Record 2 of the 4-byte records is bytes 4 to 7, and after the read the position reports
    // record 2.
    EXPECT_EQ(read_at(1, 2, 4, true), "BBBB");
    EXPECT_EQ(channel_position(1), 2);
    // A short last record still moves to the next record boundary.
    EXPECT_EQ(read_at(1, 0, 4, true), "CC");
    EXPECT_EQ(channel_position(1), 3);
    // Asking for three bytes of a four-byte record with padding still delivers them but returns
    // code 3.
    EXPECT_EQ(read_at(1, 1, 3, true, 3), "AAA");

    // Put-back bytes count toward the record.
    EXPECT_EQ(read_at(1, 1, 2, false), "AA");
    ASSERT_EQ(put_back_bytes(1, "Z", 1), 0);
    // Z comes first and the next three file bytes, AAB, follow it; the position then reports 1.
    EXPECT_EQ(read_at(1, 0, 4, true), "ZAAB");
    EXPECT_EQ(channel_position(1), 1);
}

TEST_F(ChannelFiles, WideReadWidensPutBackAndData) {
    // 0x80 is a byte above 127, so the result shows that widening keeps its value 0x80.
    open_with(1, "\x80q", ChannelMode::Binary);
    ASSERT_EQ(put_back_bytes(1, "p", 1), 0);
    std::uint16_t chars[4] = {9, 9, 9, 9};
    std::size_t delivered = 0;
    // With WideUnits, count and delivered are in 16-bit units: the put-back p comes first, then
    // the two file bytes.
    EXPECT_EQ(read_channel(1, 0, chars, 4, delivered, WideUnits), 0);
    EXPECT_EQ(delivered, 3u);
    EXPECT_EQ(chars[0], u'p');
    EXPECT_EQ(chars[1], 0x80);
    EXPECT_EQ(chars[2], u'q');
    // The unit after the three delivered ones is zeroed over its 9.
    EXPECT_EQ(chars[3], 0);
}

// The console channel belongs to the console layer; a stand-in table that
// hands out one key per call shows read_bytes waiting for the full count.
std::string console_keys;
// Hands out at most one queued key per call, sets count to 1 or 0, and always returns 0.
int one_key(Channel&, char* buffer, std::size_t& count) {
    if (count > 0 && !console_keys.empty()) {
        buffer[0] = console_keys[0];
        console_keys.erase(0, 1);
        count = 1;
    } else {
        count = 0;
    }
    return 0;
}
// The table that slot 0 points to; its read stays empty until the registered installer fills it.
ChannelOps console_ops{};
void install_console_read() {
    console_ops.read = one_key;
}

TEST_F(ChannelFiles, ConsoleReadBytesWaitsForEveryByte) {
    Channel& console = *resolve_channel(0);
    // Slot 0 is reset to a blank Append channel with the empty table, so any read must come
    // through the installer.
    console = Channel{};
    console.mode = ChannelMode::Append;
    console_ops = ChannelOps{};
    console.ops = &console_ops;
    set_console_read_installer(install_console_read);
    console_keys = "xyz";

    // With one key per call, read_bytes keeps calling until both bytes arrive, and z stays queued.
    EXPECT_EQ(read_bytes(2, 0), "xy");
    // read_bytes ran the installer, which filled in the table's read.
    EXPECT_EQ(console_ops.read, one_key);
    // No at_end, seek or tell: the console is always at its end, unmeasured,
    // and has no line operation of its own.
    EXPECT_EQ(channel_at_end(0), -1);
    EXPECT_EQ(channel_length(0), 0);
    EXPECT_EQ(channel_position(0), 0);
    std::string line = "kept";
    // Without a read_line in the table the call fails with 1 and leaves the string untouched.
    EXPECT_EQ(read_line(0, line), 1);
    EXPECT_EQ(line, "kept");

    // Both the installer and slot 0 are reset so that later tests do not inherit this console
    // set-up.
    set_console_read_installer(nullptr);
    console = Channel{};
}

}  // namespace
}  // namespace cncsend
