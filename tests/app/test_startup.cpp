/*
 * Tests the startup helpers, partly against a fake process layer and partly in real child
 * processes. The helpers covered are the command tail built from program arguments, the directory
 * cut from the executable path, and the monotonic clock's one-time choice of source and its count
 * of tick-count wraps. They also cover nested io_startup/io_shutdown pairs and end_program's exit
 * code and channel flush. FakeProcess installs the fake ProcessOps table before each of its tests
 * and removes it after. It resets the timer source both times, so each test chooses a clock
 * afresh.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/startup.hpp"
#include "channels/file_channel.hpp"
#include "platform/process.hpp"
#include "platform/timer.hpp"
#include "temp_dir.hpp"

namespace cncsend::test {
namespace {

// Arguments as the platform would hand them to main.
class Args {
  public:
    // set_program_args gets pointers into words_, so both vectors are members: an Args must
    // outlive every command_tail call made while it is installed.
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
        for (auto& w : words_) pointers_.push_back(w.data());
        set_program_args(static_cast<std::int32_t>(pointers_.size()), pointers_.data());
    }

  private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// Index -1 joins everything after the program name with single blanks, keeping blanks inside an
// argument. A non-negative index gives that one argument, 0 being the program name. An index past
// the last argument, as 3 of 3, gives the empty string.
TEST(CommandTail, JoinsTheArgumentsAfterTheProgramName) {
    struct Case {
        std::vector<std::string> argv;
        std::int32_t index;
        std::string tail;
    } cases[] = {
        {{"cncsend"}, -1, ""},
        {{"cncsend", "job.nc"}, -1, "job.nc"},
        {{"cncsend", "my", "job.nc"}, -1, "my job.nc"},
        {{"cncsend", "with  blanks", "x"}, -1, "with  blanks x"},
        {{"cncsend", "a", "b"}, 0, "cncsend"},
        {{"cncsend", "a", "b"}, 2, "b"},
        {{"cncsend", "a", "b"}, 3, ""},
        {{}, -1, ""},
    };
    for (const Case& c : cases) {
        Args args(c.argv);
        EXPECT_EQ(command_tail(c.index), c.tail) << c.argv.size() << " args, index " << c.index;
    }
}

std::string fake_path;
std::uint32_t fake_ticks = 0;
bool has_counter = false;

// The counter reads 2500 at a frequency of 1000, so 2.5 s, which monotonic_us reports as
// 2,500,000. has_counter decides whether the counter is offered at all.
const ProcessOps fake_process = {
    [](std::int64_t* f) {
        *f = 1000;
        return has_counter;
    },
    [] { return std::int64_t{2500}; },
    [] { return fake_ticks; },
    [](std::uint32_t) {},
    [] { return fake_path; },
    '\\',
};

class FakeProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        set_process_ops(&fake_process);
        reset_timer_source();
    }
    void TearDown() override {
        set_process_ops(nullptr);
        reset_timer_source();
    }
};

TEST_F(FakeProcess, ExeDirectoryCutsAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* dir;
    } cases[] = {
        {"C:\\tools\\cncsend.exe", "C:\\tools"},
        {"c:\\cncsend.exe", "c:\\"},
        {"/usr/local/bin/cncsend", "/usr/local/bin"},
        {"/cncsend", "/"},
        {"cncsend", ""},
        {"", ""},
        {"\\\\server\\share\\x.exe", "\\\\server\\share"},
        {"1:\\x.exe", "1:"},
    };
    // Root and drive separators are kept ("c:\\", "/"), but "1:" is no drive letter, so its
    // separator is cut like any other. A path with no separator gives "".
    for (const Case& c : cases) {
        fake_path = c.path;
        EXPECT_EQ(exe_directory(), c.dir) << c.path;
    }
}

TEST_F(FakeProcess, ClockPrefersTheCounterAndKeepsItsChoice) {
    has_counter = true;
    EXPECT_EQ(monotonic_us(), 2'500'000);
    EXPECT_EQ(timer_source(), TimerSource::PerformanceCounter);
    // The counter has been chosen already, so taking it away does not switch the clock to the tick
    // count.
    has_counter = false;
    EXPECT_EQ(monotonic_us(), 2'500'000) << "the source never changes";

    reset_timer_source();
    // The tick count starts at the largest 32-bit value. Its next reading, 5, is taken as a wrap,
    // so the result is 2^32 + 5.
    fake_ticks = 4294967295u;
    EXPECT_EQ(monotonic_ms(), 4294967295);
    EXPECT_EQ(timer_source(), TimerSource::TickCount);
    fake_ticks = 5;
    EXPECT_EQ(monotonic_ms(), (std::int64_t{1} << 32) + 5) << "a wrap of the tick count is counted";
}

// The real clock is used here, with 1 ms of slack below the 30 ms sleep and a generous upper bound
// for loaded machines.
TEST(Timer, NativeClockIsMonotonicAndSleepWaits) {
    const std::int64_t start = monotonic_us();
    sleep_ms(30);
    const std::int64_t waited = monotonic_us() - start;
    EXPECT_GE(waited, 29'000);
    EXPECT_LT(waited, 1'000'000);
}

TEST(Startup, OnlyTheOutermostStartAndShutdownWork) {
    test::TempDir dir;
    io_startup();
    ASSERT_EQ(
        open_file_channel(dir.file("a"), ChannelMode::Output, ChannelAccess::Default, 0, 2, 0), 0);
    io_startup();
    EXPECT_TRUE(is_open(resolve_channel(2))) << "a nested start clears nothing";
    io_shutdown();
    EXPECT_TRUE(is_open(resolve_channel(2))) << "the inner shutdown closes nothing";
    io_shutdown();
    EXPECT_FALSE(is_open(resolve_channel(2)));
    EXPECT_EQ(io_start_count(), 0);
}

// The child registers io_shutdown with atexit as a program would. The parent sees exit code 3 and
// finds the unflushed write on disk.
TEST(EndProgram, ExitsWithTheCodeAfterClosingEveryChannel) {
    test::TempDir dir;
    const std::string name = dir.file("flushed");
    pid_t pid = fork();
    if (pid == 0) {
        io_startup();
        std::atexit(io_shutdown);
        open_file_channel(name, ChannelMode::Output, ChannelAccess::Default, 0, 7, 0);
        resolve_channel(7)->ops->write(*resolve_channel(7), "bytes", 5);
        end_program(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(test::read_file(name), "bytes");
}

}  // namespace
}  // namespace cncsend::test
