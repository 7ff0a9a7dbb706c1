/*
 * Checks open_file_channel against real files, directories, FIFOs and devices in the fixture's
 * temporary directory, then inspects the slot through resolve_channel and the file through
 * read_file and access. A parameterised table covers mode, access and the file's prior state
 * together. Read-only cases run in a forked child so that the permission check also holds when the
 * tests run as root. The later tests pin number and mode validation, record lengths and sizes,
 * name handling, and Input mode's text conversion.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tuple>

#include "channel_fixture.hpp"
#include "channels/file_channel.hpp"
#include "channels/write_channel.hpp"

namespace cncsend::test {
namespace {

using Mode = ChannelMode;
using Access = ChannelAccess;

// How the job file stands before the open: absent, present with "old" and writable, or present
// with "old" and mode 0444.
enum class Existing { Missing, Writable, ReadOnly };

// One row of the open table: code is both the expected return value and the expected last_error,
// and resulting_access is compared only when code is 0.
struct OpenCase {
    Mode mode;
    Access access;
    Existing file;
    int code;
    Access resulting_access;
    const char* content_after;  // nullptr: file must not exist
};

class OpenTable : public ChannelTest, public ::testing::WithParamInterface<OpenCase> {};

// Opens in a child process without root's right to write anything, so that
// read-only files stay read-only when the tests run as root. Gives the open's
// code and the resulting access as code * 10 + access.
int open_unprivileged(const std::string& name, Mode mode, Access access) {
    // The child runs in its own process because setuid cannot be undone, and its exit status
    // carries the result back.
    pid_t pid = fork();
    if (pid == 0) {
        // The group is dropped before the user, since after setuid the process may no longer
        // change its group. A failed drop exits 99, which splits into code 9 and access 9 and so
        // matches no row.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        int code = open_file_channel(name, mode, access, 0, 3, 0);
        // The exit status keeps only 8 bits, so the packing holds while code * 10 + access stays
        // below 256. For code 2 and an access whose value is 1, the child exits with 21. The
        // slot's access is read even after a failed open, and the parent then ignores it.
        _exit(code * 10 + static_cast<int>(resolve_channel(3)->access));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS yields the child's exit value, which the caller splits with / 10 and % 10.
    return WEXITSTATUS(status);
}

TEST_P(OpenTable, OpensCreatesOrRefusesAsTheModeSays) {
    const OpenCase& c = GetParam();
    const std::string name = dir.file("job.txt");
    // Every existing file holds "old", so content_after can tell truncation from preservation.
    if (c.file != Existing::Missing) {
        write_file(name, "old");
        if (c.file == Existing::ReadOnly) chmod(name.c_str(), 0444);
    }

    if (c.file == Existing::ReadOnly) {
        // The child runs under another user, so the fixture directory is opened to all users for
        // it to reach the file.
        chmod(dir.path().c_str(), 0777);
        const int result = open_unprivileged(name, c.mode, c.access);
        EXPECT_EQ(result / 10, c.code);
        if (c.code == 0) {
            EXPECT_EQ(result % 10, static_cast<int>(c.resulting_access));
        }
    } else {
        // An open must report the same code both as its result and through last_error.
        EXPECT_EQ(open_file_channel(name, c.mode, c.access, 0, 3, 0), c.code);
        EXPECT_EQ(last_error(), c.code);
        Channel* ch = resolve_channel(3);
        if (c.code == 0) {
            ASSERT_TRUE(is_open(ch));
            EXPECT_EQ(ch->access, c.resulting_access);
            EXPECT_EQ(ch->kind, ChannelKind::Ordinary);
            close_channel(3);
        } else {
            EXPECT_FALSE(is_open(ch));
            EXPECT_EQ(ch->mode, Mode::Binary) << "a failed open leaves the slot cleared";
        }
    }
    // A null content_after means that a refused open of a missing file must not have created it.
    if (c.content_after)
        EXPECT_EQ(read_file(name), c.content_after);
    else
        EXPECT_NE(access(name.c_str(), F_OK), 0);
}

// Read across the rows: Default access falls back to Read on a read-only file in Binary mode, but
// Append fails there. Binary with Default access, Random and Output create a missing file, while
// Binary with Read and Input refuse it with 2. Output empties "old" and Append keeps it, and Input
// with Default access still yields ReadWrite on a writable file.
INSTANTIATE_TEST_SUITE_P(
    ModesAccessFiles, OpenTable,
    ::testing::Values(
        OpenCase{Mode::Binary, Access::Read, Existing::Writable, 0, Access::Read, "old"},
        OpenCase{Mode::Binary, Access::Read, Existing::Missing, 2, {}, nullptr},
        OpenCase{Mode::Binary, Access::Write, Existing::Writable, 0, Access::Write, ""},
        OpenCase{Mode::Binary, Access::Default, Existing::Missing, 0, Access::ReadWrite, ""},
        OpenCase{Mode::Binary, Access::Default, Existing::Writable, 0, Access::ReadWrite, "old"},
        OpenCase{Mode::Binary, Access::Default, Existing::ReadOnly, 0, Access::Read, "old"},
        OpenCase{Mode::Binary, Access::ReadWrite, Existing::ReadOnly, 2, {}, "old"},
        OpenCase{Mode::Random, Access::ReadWrite, Existing::Missing, 0, Access::ReadWrite, ""},
        OpenCase{Mode::Input, Access::Default, Existing::Writable, 0, Access::ReadWrite, "old"},
        OpenCase{Mode::Input, Access::Default, Existing::Missing, 2, {}, nullptr},
        OpenCase{Mode::Output, Access::Default, Existing::Writable, 0, Access::ReadWrite, ""},
        OpenCase{Mode::Output, Access::Default, Existing::Missing, 0, Access::ReadWrite, ""},
        OpenCase{Mode::Append, Access::Default, Existing::Writable, 0, Access::ReadWrite, "old"},
        OpenCase{Mode::Append, Access::Default, Existing::ReadOnly, 2, {}, "old"}));

// Only a plain file has a length to read to: a directory never reaches its
// end, a FIFO without a writer blocks the open, devices pass for empty
// files or never end. The reading modes refuse them all as unopenable.
TEST_F(ChannelTest, ReadingModesRefuseWhatIsNoPlainFile) {
    const std::string folder = dir.file("jobs.d");
    const std::string fifo = dir.file("job.fifo");
    // One directory and one FIFO join the two devices as names that are no plain file.
    std::filesystem::create_directory(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name :
         {folder, fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        for (auto [mode, access] :
             {std::pair{Mode::Binary, Access::Read}, std::pair{Mode::Binary, Access::Default},
              std::pair{Mode::Random, Access::ReadWrite},
              std::pair{Mode::Input, Access::Default}}) {
            // Cleared so that the check below sees the code this very open set, not one left from
            // an earlier iteration.
            set_last_error(0);
            // All sixteen pairs of name and reading mode must give code 2, the same code a missing
            // file gives, and must leave slot 1 closed.
            EXPECT_EQ(open_file_channel(name, mode, access, 0, 1, 0), 2) << name;
            EXPECT_EQ(last_error(), 2);
            EXPECT_FALSE(is_open(resolve_channel(1))) << name;
        }
    }
    // The refused opens of the directory created nothing inside it.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Writing to a device is still writing.
    ASSERT_EQ(open_file_channel("/dev/null", Mode::Output, Access::Default, 0, 1, 0), 0);
    // Four bytes written to the device with padding and column tracking still return 0.
    EXPECT_EQ(write_channel(1, 0, "gone", 4, PadRecord | TrackColumn), 0);
}

TEST_F(ChannelTest, ChannelNumbersOutsideOneTo255AreRefusedAndTouchNothing) {
    const std::string name = dir.file("a");
    // Zero, negatives and 256 all give code 1, the invalid-call code, rather than 2.
    for (int number : {0, -1, 256, -2}) {
        EXPECT_EQ(open_file_channel(name, Mode::Output, Access::Default, 0, number, 0), 1);
        // A refused number must not mark that any channel has ever been opened.
        EXPECT_FALSE(io_state().any_channel_opened);
    }
    EXPECT_FALSE(is_open(resolve_channel(0)));
    EXPECT_FALSE(is_open(resolve_channel(-1)));
    // Past the top of the range resolve_channel gives nullptr, while 0 and -1 resolve to something
    // that is still closed.
    EXPECT_EQ(resolve_channel(256), nullptr);
}

TEST_F(ChannelTest, OpeningAnOpenChannelFailsAndKeepsTheFirst) {
    const std::string first = dir.file("first"), second = dir.file("second");
    ASSERT_EQ(open_file_channel(first, Mode::Output, Access::Default, 0, 3, 0), 0);
    // The second open of slot 3 gives 1; it must neither replace the first file nor create the
    // second.
    EXPECT_EQ(open_file_channel(second, Mode::Output, Access::Default, 0, 3, 0), 1);
    EXPECT_EQ(write_channel(3, 0, "still", 5, PadRecord | TrackColumn), 0);
    EXPECT_EQ(close_channel(3), 0);
    EXPECT_EQ(read_file(first), "still");
    EXPECT_NE(access(second.c_str(), F_OK), 0);
}

TEST_F(ChannelTest, ModeOutOfRangeIsAnInvalidCall) {
    // A mode value past the last enumerator counts as an invalid call (code 1), and nothing is
    // created on disk.
    EXPECT_EQ(open_file_channel(dir.file("x"), static_cast<Mode>(5), Access::Default, 0, 4, 0), 1);
    EXPECT_FALSE(is_open(resolve_channel(4)));
    EXPECT_NE(access(dir.file("x").c_str(), F_OK), 0);
}

TEST_F(ChannelTest, RecordLengthsAndSizesFollowTheMode) {
    write_file(dir.file("ten"), "0123456789");
    // Random takes a positive given length and otherwise 128, and Input reports 128. Binary and
    // Append keep 0 whatever was given, and Output keeps the 7 it was given. Size is the file's
    // length at the open, so Output, which empties the file, reports 0.
    struct Case {
        Mode mode;
        int given;
        int record_length;
        std::int64_t size;
    } cases[] = {
        {Mode::Random, 0, 128, 10}, {Mode::Random, -5, 128, 10}, {Mode::Random, 32, 32, 10},
        {Mode::Binary, 32, 0, 10},  {Mode::Input, 0, 128, 10},   {Mode::Append, 9, 0, 10},
        {Mode::Output, 7, 7, 0},
    };
    for (const Case& c : cases) {
        // Output truncates, so the ten bytes are written again just before it; its open then finds
        // a non-empty file.
        if (c.mode == Mode::Output) write_file(dir.file("ten"), "0123456789");
        ASSERT_EQ(open_file_channel(dir.file("ten"), c.mode, Access::Default, 0, 5, c.given), 0);
        EXPECT_EQ(resolve_channel(5)->record_length, c.record_length) << int(c.mode);
        EXPECT_EQ(resolve_channel(5)->size, c.size) << int(c.mode);
        close_channel(5);
    }
}

// On Linux a backslash is a character of a name: the operator's names are
// the system's.
TEST_F(ChannelTest, ABackslashIsPartOfTheName) {
    std::filesystem::create_directory(dir.path() / "sub");
    write_file(dir.file("sub/job.nc"), "G0");
    write_file(dir.file("job\\1.nc"), "G1 X1");
    // The name with a backslash is one file name, not sub/job.nc, so this open fails.
    EXPECT_NE(open_file_channel(dir.file("sub") + "\\job.nc", Mode::Binary, Access::Read, 0, 1, 0),
              0);
    ASSERT_EQ(open_file_channel(dir.file("job\\1.nc"), Mode::Binary, Access::Read, 0, 1, 0), 0);
    // Five is the length of "G1 X1", the content of the file whose name holds the backslash.
    EXPECT_EQ(resolve_channel(1)->size, 5);
}

TEST_F(ChannelTest, ConFileNameMarksAConsoleFileChannel) {
    // The relative name "cOn" resolves inside the fixture directory, so any file the open creates
    // lands there.
    std::filesystem::current_path(dir.path());
    ASSERT_EQ(open_file_channel("cOn", Mode::Output, Access::Default, 0, 9, 0), 0);
    // The mixed-case name is still recognised, and the slot's kind becomes ConsoleFile instead of
    // Ordinary.
    EXPECT_EQ(resolve_channel(9)->kind, ChannelKind::ConsoleFile);
}

TEST_F(ChannelTest, InputModeReadsTextWithCrLfAsLfAndEndsAtCtrlZ) {
    // The length argument keeps exactly 12 bytes, and size counts all of them, including the
    // Ctrl-Z and the bytes after it.
    write_file(dir.file("t"), std::string("a\r\nb\rc\x1Ahidden", 12));
    ASSERT_EQ(open_file_channel(dir.file("t"), Mode::Input, Access::Read, 0, 2, 0), 0);
    Channel& ch = *resolve_channel(2);
    EXPECT_EQ(ch.size, 12);
    char buffer[16];
    // count goes in as the buffer's capacity and comes back as the number of bytes delivered.
    std::size_t count = sizeof buffer;
    ASSERT_EQ(ch.ops->read(ch, buffer, count), 0);
    // CR LF becomes LF, a lone CR stays, and the Ctrl-Z stops the read: five bytes come from the
    // first seven.
    EXPECT_EQ(std::string(buffer, count), "a\nb\rc");
    EXPECT_EQ(buffer[count], 0) << "the rest of the buffer is zeroed";
    // at_end gives -1 for true: after the Ctrl-Z the channel reports its end even though bytes
    // remain in the file.
    EXPECT_EQ(ch.ops->at_end(ch), -1);
    count = sizeof buffer;
    ch.ops->read(ch, buffer, count);
    EXPECT_EQ(count, 0u) << "Ctrl-Z ends the data for every later read";

    // Binary mode gives the same bytes untouched.
    ASSERT_EQ(open_file_channel(dir.file("t"), Mode::Binary, Access::Read, 0, 3, 0), 0);
    Channel& raw = *resolve_channel(3);
    count = sizeof buffer;
    raw.ops->read(raw, buffer, count);
    // Binary mode delivers all 12 bytes raw and only then reports its end.
    EXPECT_EQ(std::string(buffer, count), std::string("a\r\nb\rc\x1Ahidden", 12));
    EXPECT_EQ(raw.ops->at_end(raw), -1);
}

TEST_F(ChannelTest, ByteOrderMarkLengthIsSkippedForUtfEncodings) {
    write_file(dir.file("bom"), "\xEF\xBB\xBFG1 X2");
    // The file starts with the three bytes of a byte order mark. Ascii skips nothing and reads the
    // first byte, Utf8 skips all three and lands on 'G', and Utf16 skips two and reads the third.
    for (auto [encoding, first] :
         {std::pair{TextEncoding::Ascii, '\xEF'}, std::pair{TextEncoding::Utf8, 'G'},
          std::pair{TextEncoding::Utf16, '\xBF'}}) {
        // open_channel is called directly with the slot, an encoding and open_file_device.
        ASSERT_EQ(open_channel(*resolve_channel(6), dir.file("bom"), Mode::Binary, Access::Read, 0,
                               0, encoding, open_file_device),
                  0);
        Channel& ch = *resolve_channel(6);
        char c = 0;
        std::size_t one = 1;
        ch.ops->read(ch, &c, one);
        EXPECT_EQ(c, first);
        close_channel(6);
    }
}

}  // namespace
}  // namespace cncsend::test
