// The terminal key source on a real pseudo-terminal: when a lone ESC is
// decided, what a wait does meanwhile, and keys taken from the input by
// the screen's cursor query. Each case runs in a child of its own, whose
// controlling terminal and standard input is a fresh pseudo-terminal that
// the child types into itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/keys.hpp"
#include "platform/posix/terminal.hpp"
#include "platform/terminal_key_decoder.hpp"
#include "platform/timer.hpp"
#include "support/fake_clock.hpp"

namespace cncsend {
namespace {

// Reads CLOCK_MONOTONIC directly rather than going through the project's timer, so it measures
// real elapsed time even when a case replaces that timer's clock.
double now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Bytes written to the master side arrive as input on the slave, which is the child's standard
// input. A short write or an error is ignored; the cases type only a few bytes.
void type(int master, const char* bytes) {
    ssize_t ignored = write(master, bytes, std::strlen(bytes));
    (void)ignored;
}

// The virtual keys of the events waiting now, taken one by one.
std::string take_keys(const KeyEventOps& ops) {
    // read_event is called until it reports nothing waiting. Each key becomes two upper-case hex
    // digits, separated by spaces; for example, Escape and then Left give "1B 25".
    std::string keys;
    InputEvent event{};
    while (ops.read_event(&event)) {
        char item[8];
        std::snprintf(item, sizeof item, "%s%02X", keys.empty() ? "" : " ", event.key.virtual_key);
        keys += item;
    }
    return keys;
}

using Case = void (*)(int master, const KeyEventOps& ops, std::string& failure);

// Runs the case in a child on a pseudo-terminal; the failure it reports,
// empty when it passed.
std::string in_own_terminal(Case body) {
    // The pipe carries the child's failure text to the parent. The parent reads until end-of-file,
    // which arrives once the child exits and its write end closes.
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string failure;
        // setsid leaves the child as a session leader with no controlling terminal, so the slave
        // it opens next becomes its controlling terminal.
        setsid();
        // O_NOCTTY keeps the master from becoming the controlling terminal. grantpt and unlockpt
        // must both succeed before ptsname's slave can be opened.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            failure = "no pseudo-terminal";
        } else {
            // The first terminal a session leader opens becomes its own.
            const int slave = open(ptsname(master), O_RDWR);
            // The native key source reads standard input, so the slave is put there before the key
            // source is fetched.
            dup2(slave, STDIN_FILENO);
            const KeyEventOps& ops = native_key_event_ops();
            // No case body runs unless take_keyboard succeeds, so every case starts with the
            // terminal already set up for key input.
            if (!ops.take_keyboard())
                failure = "the terminal is not taken for a keyboard";
            else
                body(master, ops, failure);
        }
        // An empty string is written when the case passed, and the parent then reads nothing.
        ssize_t ignored = write(report[1], failure.data(), failure.size());
        (void)ignored;
        // _exit skips the atexit handlers and stdio buffers that fork copied from the test
        // process, so the child does not run them a second time.
        _exit(0);
    }
    // The parent must close its own write end. Otherwise read would never see end-of-file and the
    // loop below would block.
    close(report[1]);
    std::string failure;
    char chunk[256];
    for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) > 0;)
        failure.append(chunk, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives this message rather than whatever partial text it wrote.
    if (!WIFEXITED(status)) return "the child died";
    return failure;
}

// Only the first failure is kept, and the case lambda returns at once. The macro needs a variable
// named failure in scope.
#define CHECK(condition, what)                 \
    do {                                       \
        if (!(condition) && failure.empty()) { \
            failure = what;                    \
            return;                            \
        }                                      \
    } while (0)

TEST(TerminalKeyDeadline, ALoneEscapeIsDecidedByItsDeadlineWithoutFurtherInput) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
                  // -1 stands for no bytes held.
                  CHECK(ops.decision_due_ms() == -1, "nothing held yet");
                  type(master, "\x1b");
                  // The 5 ms pause gives the byte time to cross the pseudo-terminal before it is
                  // looked at.
                  usleep(5000);
                  InputEvent event{};
                  CHECK(!ops.peek_event(&event), "a lone ESC is not a key at once");
                  // Some of the timeout has already passed, so the time left lies in
                  // 1..kEscapeTimeoutMs.
                  const int due = ops.decision_due_ms();
                  CHECK(due > 0 && due <= static_cast<int>(kEscapeTimeoutMs),
                        "the ESC is held until its deadline");
                  const double start = now_ms();
                  ops.wait_for_input(5000);  // ends by the deadline, not by new input
                  const double waited = now_ms() - start;
                  // A wait that returns well under the 5000 ms limit shows it was woken by the
                  // held ESC's deadline.
                  CHECK(waited < 3 * kEscapeTimeoutMs, "the wait ends at the deadline");
                  CHECK(take_keys(ops) == "1B", "then it is the Escape key");
                  CHECK(ops.decision_due_ms() == -1, "and nothing is held any more");
              }),
              "");
}

TEST(TerminalKeyDeadline, TheDeadlineRunsOnTheProcessClock) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
                  // While this clock exists, usleep does not move it and only sleep_ms does. So
                  // the time left is exactly kEscapeTimeoutMs, then 1, then 0.
                  test::FakeClock clock;
                  type(master, "\x1b");
                  usleep(5000);  // for the byte to cross the terminal; the clock stands
                  InputEvent event{};
                  CHECK(!ops.peek_event(&event), "a lone ESC is held");
                  CHECK(ops.decision_due_ms() == static_cast<int>(kEscapeTimeoutMs),
                        "its whole time is left while the clock stands");
                  sleep_ms(kEscapeTimeoutMs - 1);
                  CHECK(!ops.peek_event(&event) && ops.decision_due_ms() == 1,
                        "still held a millisecond before its deadline");
                  sleep_ms(1);
                  CHECK(take_keys(ops) == "1B", "at the deadline it is the Escape key");
                  CHECK(ops.decision_due_ms() == -1, "and nothing is held any more");
              }),
              "");
}

TEST(TerminalKeyDeadline, TwoEscapesAreTwoEscapesAndBeforeAKeyEscapeAndTheKey) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
                  type(master, "\x1b\x1b");
                  usleep(5000);
                  InputEvent event{};
                  // peek_event leaves the event in place, so take_keys below still returns this
                  // first Escape.
                  CHECK(ops.peek_event(&event) && event.key.virtual_key == 0x1B,
                        "the first ESC is Escape at once");
                  CHECK(take_keys(ops) == "1B", "the second waits for what follows");
                  // The second ESC has nothing after it, so only its deadline ends this wait.
                  ops.wait_for_input(5000);
                  CHECK(take_keys(ops) == "1B", "after the pause, the second Escape");
                  type(master, "\x1b\x1b[D");
                  usleep(5000);
                  // The first ESC is decided by the ESC that follows it, and ESC [ D then
                  // completes Left (0x25).
                  CHECK(take_keys(ops) == "1B 25", "urxvt's Alt+Left is Escape and Left");
              }),
              "");
}

// Escape, then Left 20 ms later, within the deadline of the lone ESC: the
// Escape is never lost (issue 25).
TEST(TerminalKeyDeadline, EscapeThenLeftTwentyMillisecondsLaterIsEscapeThenLeft) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
                  type(master, "\x1b");
                  usleep(20000);
                  InputEvent event{};
                  // The 20 ms pause is shorter than the deadline, so the Escape is still held when
                  // the next sequence arrives.
                  CHECK(!ops.peek_event(&event), "the ESC is still undecided");
                  type(master, "\x1b[D");
                  usleep(5000);
                  CHECK(take_keys(ops) == "1B 25", "Escape, then Left");
                  CHECK(ops.decision_due_ms() == -1, "nothing held after the key");
              }),
              "");
}

TEST(TerminalKeyDeadline, SequencesSplitAcrossReadsAreNeverTakenForEscape) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
                  const char* rests[] = {"[A", "OP", "[1;5D", "[15~"};
                  for (const char* rest : rests) {
                      type(master, "\x1b");
                      usleep(5000);
                      InputEvent event{};
                      CHECK(!ops.peek_event(&event), "the start alone is undecided");
                      type(master, rest);
                      // The wait may return after only part of the rest has arrived; the extra 2
                      // ms lets the remaining bytes land.
                      ops.wait_for_input(5000);
                      usleep(2000);
                      const std::string keys = take_keys(ops);
                      // Each rest completes a key sequence, so the leading ESC must not come out
                      // as Escape.
                      CHECK(!keys.empty() && keys.find("1B") == std::string::npos,
                            std::string("no Escape from ESC ") + rest + ": " + keys);
                      CHECK(ops.decision_due_ms() == -1, "nothing held after the key");
                  }
              }),
              "");
}

TEST(TerminalKeyDeadline, KeysTakenByTheCursorQueryComeFirstInTheirOrder) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
                  // These four bytes, 5 followed by ESC [ B, are stored as if the cursor query had
                  // read them. Being held, they make a decision due at once (0).
                  keep_typed_ahead("5\x1b[B", 4);
                  CHECK(ops.decision_due_ms() == 0, "the bytes are held, due now");
                  type(master, "7");
                  usleep(5000);
                  // 5, Down, then the key typed after them.
                  CHECK(take_keys(ops) == "35 28 37", "typed-ahead keys first");
                  CHECK(ops.decision_due_ms() == -1, "and taken");
              }),
              "");
}

}  // namespace
}  // namespace cncsend
