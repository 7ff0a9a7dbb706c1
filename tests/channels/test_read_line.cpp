/*
 * Splits bytes into lines through read_line and the fixture's all_lines helper. One table of
 * on-disk line ends runs in Binary and Input mode through the file kind's own line operation. The
 * same table runs again through the byte-by-byte reader, reached by clearing read_line in a copied
 * table. The remaining tests pin Ctrl-Z handling, the state after the last line, unopened numbers,
 * and bytes put back ahead of the file.
 */
#include <string>
#include <vector>

#include "channel_files.hpp"
#include "channels/read_channel.hpp"

namespace cncsend {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// One row: what names the case in the trace, bytes go to disk as they stand, and lines is the
// expected result.
struct LineCase {
    const char* what;
    std::string bytes;
    Lines lines;
};

// A 510-byte line followed by CR LF must still come back as one line.
const std::string k510(510, 'a');
const std::string k8191(8191, 'b');  // puts a CR at the end of the stream buffer

// Line ends as bytes on disk; both modes split them the same way.
const std::vector<LineCase> kLineEnds = {
    {"CR LF, LF and none at the end", "A\r\nB\nC", {"A", "B", "C"}},
    {"lone CRs end lines", "a\rb\rc\r", {"a", "b", "c"}},
    {"mixed", "a\r\nb\rc\nd\r\n", {"a", "b", "c", "d"}},
    {"CR CR LF is a line and an empty line", "X\r\r\n", {"X", ""}},
    {"empty lines", "\n\r\n\r", {"", "", ""}},
    {"NUL is an ordinary byte", "a\0b\n\0\0"s, {"a\0b"s, "\0\0"s}},
    {"510 bytes and CR LF make one line", k510 + "\r\nz", {k510, "z"}},
    {"CR LF split by the stream buffer", k8191 + "\r\nz", {k8191, "z"}},
    {"a line longer than any buffer", std::string(20000, 'c') + "\n", {std::string(20000, 'c')}},
};

// Parameterised over the channel mode, so the same rows run in Binary and Input.
class LineEnds : public ChannelFiles, public ::testing::WithParamInterface<ChannelMode> {};

// Each case reopens slot 1 and closes it again, so the cases share no put-back or end state. In
// the CR CR LF row, the first CR ends X alone and the CR LF then ends an empty line.
TEST_P(LineEnds, FileLinesSplitOnlyAtLineEnds) {
    for (const LineCase& c : kLineEnds) {
        SCOPED_TRACE(c.what);
        open_with(1, c.bytes, GetParam());
        EXPECT_EQ(all_lines(1), c.lines);
        close_channel(1);
    }
}

// The byte-by-byte reader serves kinds without a line operation; give a
// file channel such a table to run it over real bytes.
TEST_F(ChannelFiles, ByteReaderSplitsLikeTheFileKind) {
    // The copy is static because the channel keeps a pointer to it. With read_line null, the
    // byte-by-byte reader handles the lines.
    static ChannelOps without_line = FileOps;
    without_line.read_line = nullptr;
    for (const LineCase& c : kLineEnds) {
        SCOPED_TRACE(c.what);
        open_with(1, c.bytes, ChannelMode::Binary);
        // The table is swapped only after open_with, so the open itself runs with FileOps.
        resolve_channel(1)->ops = &without_line;
        EXPECT_EQ(all_lines(1), c.lines);
        close_channel(1);
    }
}

TEST_F(ChannelFiles, ByteReaderTakesAGivenBackByteAtTheEnd) {
    static ChannelOps without_line = FileOps;
    without_line.read_line = nullptr;
    // After the first CR, the reader reads the second CR to check for an LF and gives it back. It
    // then reads that byte as a lone CR ending an empty line.
    open_with(1, "X\r\r", ChannelMode::Binary);
    resolve_channel(1)->ops = &without_line;
    EXPECT_EQ(all_lines(1), (Lines{"X", ""}));
}

INSTANTIATE_TEST_SUITE_P(Modes, LineEnds,
                         ::testing::Values(ChannelMode::Binary, ChannelMode::Input),
                         [](const auto& info) {
                             // Names the instances by mode instead of by index.
                             return info.param == ChannelMode::Binary ? "Binary" : "Input";
                         });

TEST_F(ChannelFiles, CtrlZIsDataInBinaryAndTheEndInInput) {
    // The literal is split because C is a hex digit and would otherwise join \x1a into one escape.
    const std::string bytes =
        "A\r\nB\x1a"
        "C\nD\n";
    open_with(1, bytes, ChannelMode::Binary);
    // Binary mode keeps the Ctrl-Z as a byte of the second line.
    EXPECT_EQ(all_lines(1), (Lines{"A",
                                   "B\x1a"
                                   "C",
                                   "D"}));

    open_with(2, bytes, ChannelMode::Input);
    EXPECT_EQ(all_lines(2), (Lines{"A", "B"}));
    std::string line = "stale";
    // Past the Ctrl-Z, read_line returns 0 with an emptied line, and at_end reports the end.
    EXPECT_EQ(read_line(2, line), 0);
    EXPECT_EQ(line, "");
    EXPECT_EQ(channel_at_end(2), -1);
}

TEST_F(ChannelFiles, JobFileReadToItsEnd) {
    open_with(1, "A\r\nB\nC", ChannelMode::Binary);
    EXPECT_EQ(all_lines(1), (Lines{"A", "B", "C"}));
    EXPECT_EQ(channel_at_end(1), -1);
    // Reading every line leaves the position at the file's length.
    EXPECT_EQ(channel_position(1), channel_length(1));

    std::string line = "stale";
    set_last_error(3);
    // A read past the last line succeeds with 0, empties the line and clears the earlier
    // last_error of 3.
    EXPECT_EQ(read_line(1, line), 0);
    EXPECT_EQ(line, "");
    EXPECT_EQ(last_error(), 0);
}

TEST_F(ChannelFiles, ReadLineWithoutAnOpenChannel) {
    std::string line = "kept";
    for (int number : {0, 5, -1, 256, -2}) {
        SCOPED_TRACE(number);
        // Code 1 comes back both as the result and as last_error, and the string keeps its
        // content.
        EXPECT_EQ(read_line(number, line), 1);
        EXPECT_EQ(last_error(), 1);
        EXPECT_EQ(line, "kept");
    }
}

TEST_F(ChannelFiles, ReadLineTakesGivenBackBytesFirst) {
    open_with(1, "\nC\r\nD\n", ChannelMode::Binary);
    // Each put-back goes in front of the earlier one, so the bytes come out as A, B, CR before the
    // file's LF.
    ASSERT_EQ(put_back_bytes(1, "\r", 1), 0);
    ASSERT_EQ(put_back_bytes(1, "AB", 2), 0);
    // The held CR and the LF in the file are one line end.
    EXPECT_EQ(all_lines(1), (Lines{"AB", "C", "D"}));
}

}  // namespace
}  // namespace cncsend
