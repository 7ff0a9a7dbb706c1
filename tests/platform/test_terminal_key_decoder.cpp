// The terminal key decoder: the bytes terminals send, read by their
// grammar into the console's key events (run on every system); and on a
// posix system the terminal key source on a real pseudo-terminal: when a
// lone ESC is decided, what a wait does meanwhile, and keys taken from the
// input by the screen's cursor query. Each of those cases runs in a child
// of its own, whose controlling terminal and standard input is a fresh
// pseudo-terminal that the child types into itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/keyboard.hpp"
#include "platform/keys.hpp"
#include "platform/terminal_key_decoder.hpp"
#include "support/key_streams.hpp"
#include "support/scripted_keys.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/terminal.hpp"
#include "platform/timer.hpp"
#include "support/fake_clock.hpp"
#endif

namespace cncsend {
namespace {

std::string codes_of(const std::vector<KeyEvent>& events) {
    return test::key_codes_text(events);
}

// Feeds the reads one after another, then lets the input pause.
std::string decode(std::initializer_list<std::string> reads, bool utf8 = true) {
    TerminalKeyDecoder decoder = make_terminal_key_decoder(utf8);
    std::vector<KeyEvent> events;
    for (const std::string& bytes : reads)
        decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size(), events);
    flush_terminal_decoder(decoder, events);
    EXPECT_FALSE(terminal_decoder_pending(decoder));
    return codes_of(events);
}

struct DecodeCase {
    const char* bytes;
    const char* codes;
};

TEST(TerminalKeyDecoder, BytesAndSequencesGiveTheKeysOfTheConsole) {
    test::ScriptedKeyboard keyboard;  // US layout for translate_key
    const DecodeCase cases[] = {
        {"a1 Z~", "a 1 SP Z ~"},
        {"\r", "13"},
        {"\n", "10"},
        {"\x7f", "8"},
        {"\b", "8"},
        {"\t", "9"},
        {"\x01", "1"},
        {"\x1b", "ESC"},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", "x48 x50 x4D x4B"},
        {"\x1bOA\x1bOD", "x48 x4B"},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", "x47 x4F x47 x4F"},
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "x47 x4F x47 x4F"},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "x52 x53 x49 x51"},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", "x3B x3C x3D x3E"},
        {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", "x3B x3F x40 x44 x85 x86"},
        {"\x1b[[A\x1b[[E", "x3B x3F"},
        {"\x1b[1;2P\x1b[15;2~\x1b[24;5~\x1b[17;3~", "x54 x58 x8A x6D"},
        {"\x1b[1;5A\x1b[1;5D\x1b[3;5~\x1b[1;3C", "x8D x73 x93 x9D"},
        {"\x1b[Z", "x0F"},
        {"\x1bOM", "13"},
        {"\x1b[12;40R\x1b[?1;2c\x1b[200~\x1b[I", ""},  // reports of the terminal
        {"\x1b[O\x1b[<0;12;7M\x1b[<0;12;7m", ""},
        {"\x1b[200~12\x1b[201~", "1 2"},  // a pasted text without its brackets
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "132 148 129 225"},
        {"\xe2\x94\x80\xe2\x82\xac", "196"},  // box line; the euro sign has no byte
        {"\xc3(\xff\xc0\xaf", "("},           // broken UTF-8 is dropped
        {"\x1b\xc3\xa4", "ESC 132"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

// Each row is a byte string that a terminal or a multiplexer sent in one
// read for the keys named.
TEST(TerminalKeyDecoder, EscapeBeforeAnotherKeyIsNeverLost) {
    test::ScriptedKeyboard keyboard;
    const DecodeCase cases[] = {
        {"\x1b\r", "ESC 13"},  // tmux, screen: Escape, then Enter within their escape time
        {"\x1b ", "ESC SP"},
        {"\x1b"
         "85",
         "ESC 8 5"},
        {"\x1b"
         "a\x1b\x7f\x1b\xc3\xa4",
         "ESC a ESC 8 ESC 132"},  // Alt+letter has no use here
        {"\x1b\x1b", "ESC ESC"},
        {"\x1b\x1b\r", "ESC ESC 13"},
        {"\x1b\x1b\x1b", "ESC ESC ESC"},
        {"\x1b\x1b[12;40R", "ESC"},
        {"\x1b\x1b\x1b[D", "ESC ESC x4B"},
        {"\x1b[", "ESC ["},  // unfinished at the pause
        {"\x1bO", "ESC O"},
        {"\x1b[1;2", "ESC [ 1 ; 2"},
        {"\x1b[1\x03x", "ESC [ 1 3 x"},   // a control byte breaks a sequence
        {"\x1b[1\x1b[D", "ESC [ 1 x4B"},  // and so does an ESC, which starts afresh
        {"\x1bO\r", "ESC O 13"},
        {"\x1b[1;2\xc3\xa4", "ESC [ 1 ; 2 132"},
        {"\x1b[1 2", "ESC [ 1 SP 2"},  // a parameter byte after an intermediate one
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

TEST(TerminalKeyDecoder, KeysOfUrxvtStAndTheApplicationKeypad) {
    test::ScriptedKeyboard keyboard;
    const DecodeCase cases[] = {
        {"\x1b[2$\x1b[23$\x1b[11^\x1b[23@",
         "x52 x87 x5E x89"},  // urxvt: Shift+Insert, Shift+F11, Ctrl+F1, Ctrl+Shift+F11
        {"\x1b[c\x1b[d\x1b[a\x1b[b", "x4D x4B x48 x50"},  // urxvt: Shift+arrows
        {"\x1b[7$\x1b[8$\x1b[3$", "x47 x4F x53"},         // urxvt: Shift+Home, End, Delete
        {"\x1bOd\x1b[7^", "x73 x77"},                     // urxvt: Ctrl+Left, Ctrl+Home
        {"\x1b[P", "x53"},                                // st: Delete
        {"\x1b[2J\x1b[K\x1b[2K", "x47 x4F x53"},          // st: Shift+Home, End, Delete
        {"\x1b[4h\x1b[J\x1b[M", "x52 x75 x93"},           // st: Insert, Ctrl+End, Ctrl+Delete
        {"\x1bOm\x1bOk\x1bOj\x1bOo\x1bOM\x1bOX", "- + * / 13 ="},
        {"\x1bOp\x1bOq\x1bOt\x1bOu\x1bOy\x1bOn", "0 1 4 5 9 ."},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

// A complete sequence that is no key of the console is dropped whole: no
// Escape, no typed bytes (issue 25).
TEST(TerminalKeyDecoder, UnknownSequencesAreDroppedWhole) {
    test::ScriptedKeyboard keyboard;
    const DecodeCase cases[] = {
        {"\x1b[29~", ""},                          // Menu (xterm, urxvt, tmux, screen), VT220 Do
        {"\x1b[28~", ""},                          // VT220 Help
        {"\x1b[25~\x1b[26~\x1b[28~\x1b[29~", ""},  // F13-F16; urxvt's and PuTTY's Shift+F3-F6
        {"\x1b[31~\x1b[32~\x1b[33~\x1b[34~", ""},  // F17-F20; Shift+F7-F10
        {"\x1b[25;2~\x1b[1;2Y", ""},
        {"12\x1b[29~", "1 2"},  // an answer: 1, 2, Menu
        {"\x1b[x\x1b[5A\x1bOz", ""},
        {"\x1b[1;0A", ""},
        {"\x1b[?1;2$y\x1b[4;2$y\x1b[1 q\x1b[>0;276;0c", ""},  // reports, intermediate bytes
        {"\x1b[9999999999999999;1;2;3;4;5;6~", ""},           // far too many parameters for a key
        {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23A", ""},  // overlong
        {"\x1b[29~\x1b[A", "x48"},
        {"\x1bO[\x1bO~", ""},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

// xterm's modifyOtherKeys (left on by a program that died) and the CSI u
// form: the key with its modifiers, as the console reports it (issue 25).
TEST(TerminalKeyDecoder, ModifyOtherKeysAndCsiUGiveTheKeyWithItsModifiers) {
    test::ScriptedKeyboard keyboard;
    const DecodeCase cases[] = {
        {"\x1b[27;3;97~", "x1E"},         // Alt+a: no key of the editor
        {"\x1b[97;3u", "x1E"},            // the same as CSI u
        {"\x1b[27;5;97~", "1"},           // Ctrl+a
        {"\x1b[27;2;97~", "A"},           // Shift+a
        {"\x1b[97;2:1u", "A"},            // with kitty's event type: pressed
        {"\x1b[97;2:3u", ""},             // released
        {"\x1b[27;5;13~", "10"},          // Ctrl+Enter
        {"\x1b[13;2u", "13"},             // Shift+Enter
        {"\x1b[27u", "ESC"},              // kitty's Escape
        {"\x1b[27;2;27~", "ESC"},         // Shift+Escape
        {"\x1b[27;3;49~", "x78"},         // Alt+1
        {"\x1b[9;2u", "x0F"},             // Shift+Tab
        {"\x1b[127;3u", "xE0"},           // Alt+Backspace
        {"\x1b[228u\x1b[228;3u", "132"},  // ä; Alt+ä gives nothing
        {"\x1b[57399u\x1b[57412u\x1b[57414u\x1b[57417u\x1b[57427u\x1b[57376u", "0 - 13 x4B x4C"},
        {"1\x1b[27;3;97~2\x1b[27;5;91~", "1 x1E 2 ESC"},  // Ctrl+[ is Escape, as in the console
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

// Keypad 5 with Num Lock off gives the console's code for it (issue 25).
TEST(TerminalKeyDecoder, KeypadFiveWithoutNumLock) {
    test::ScriptedKeyboard keyboard;
    const DecodeCase cases[] = {
        {"\x1b[E", "x4C"},     // xterm, VTE, konsole
        {"\x1bOE", "x4C"},     // xterm in application cursor mode
        {"\x1b[G", "x4C"},     // the Linux console, PuTTY
        {"\x1b[1;5E", "x8F"},  // Ctrl
        {"\x1b[1;3E", "x4C"},  // Alt
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

// ESC ESC is Escape, and decoding starts afresh at the second ESC: an
// Escape typed just before a key's sequence is never taken for Alt
// (issue 25; before, urxvt's Alt+arrow was the arrow, issue 18).
TEST(TerminalKeyDecoder, EscapeBeforeASequenceIsEscape) {
    test::ScriptedKeyboard keyboard;
    const DecodeCase cases[] = {
        {"\x1b\x1b[D", "ESC x4B"},                      // Escape, then Left; urxvt's Alt+Left
        {"\x1b\x1b[11~\x1b\x1bOA", "ESC x3B ESC x48"},  // urxvt's Alt+F1, Alt+Up
        {"\x1b\x1b[29~", "ESC"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
    // Escape, then Left 20 ms later: within the deadline, so in two reads
    // with no pause between them.
    EXPECT_EQ(decode({"\x1b", "\x1b[D"}), "ESC x4B");
    EXPECT_EQ(decode({"\x1b", "\x1b", "[D"}), "ESC x4B");
    EXPECT_EQ(decode({"\x1b", "\x1b[", "29~", "\x1b[2", "9~"}), "ESC");
}

TEST(TerminalKeyDecoder, SequencesSplitAcrossReadsAndALoneEscape) {
    test::ScriptedKeyboard keyboard;
    EXPECT_EQ(decode({"\x1b", "[", "1;5", "A"}), "x8D");
    EXPECT_EQ(decode({"\x1b", "OP"}), "x3B");
    EXPECT_EQ(decode({"\xc3", "\xa4"}), "132");
    EXPECT_EQ(decode({"\x1b", "\x1b", "[", "D"}), "ESC x4B");

    // A lone ESC stays pending until the pause; the next key is separate.
    TerminalKeyDecoder decoder = make_terminal_key_decoder(true);
    std::vector<KeyEvent> events;
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>("x\x1b"), 2, events);
    EXPECT_EQ(codes_of(events), "x");
    EXPECT_TRUE(terminal_decoder_pending(decoder));
    flush_terminal_decoder(decoder, events);
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>("1"), 1, events);
    EXPECT_EQ(codes_of(events), "x ESC 1");

    // Two ESCs and a pause are two Escapes, whatever comes after.
    events.clear();
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>("\x1b\x1b"), 2, events);
    EXPECT_EQ(codes_of(events), "ESC");
    flush_terminal_decoder(decoder, events);
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>("[D"), 2, events);
    EXPECT_EQ(codes_of(events), "ESC ESC [ D");
}

// Each key of the terminals' tables on its own.
TEST(TerminalKeyDecoder, KeysOfKnownTerminals) {
    test::ScriptedKeyboard keyboard;
    for (const test::TerminalKeys& table : test::terminal_key_tables())
        for (const test::TerminalKey& key : table.keys)
            EXPECT_EQ(decode({key.bytes}), key.codes) << table.terminal << ": " << key.bytes + 1;
}

// Random interleavings of the terminals' keys, well-formed sequences that
// are no key, typed bytes and lone ESCs, with pauses, cut into reads at
// random: every lone ESC is exactly one Escape, a sequence that is no key
// gives nothing, and each key comes out in its place (issue 25).
TEST(TerminalKeyDecoder, RandomInterleavingsHoldTheOracle) {
    test::ScriptedKeyboard keyboard;
    std::mt19937 random(25);
    const test::Choose choose = [&random](std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random);
    };
    for (int run = 0; run < 4000; ++run) {
        const bool utf8 = run % 4 != 3;
        const auto stream = test::random_key_stream(choose, 1 + run % 40, utf8);
        ASSERT_EQ(test::check_key_stream(stream, choose, utf8), "") << "run " << run;
    }
}

TEST(TerminalKeyDecoder, WithoutUtf8BytesAreCodePage437) {
    test::ScriptedKeyboard keyboard;
    EXPECT_EQ(decode({"\x84\x94"}, false), "132 148");
}

#ifndef _WIN32

double now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void type(int master, const char* bytes) {
    ssize_t ignored = write(master, bytes, std::strlen(bytes));
    (void)ignored;
}

// The virtual keys of the events waiting now, taken one by one.
std::string take_keys(const KeyEventOps& ops) {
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
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string failure;
        setsid();
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            failure = "no pseudo-terminal";
        } else {
            // The first terminal a session leader opens becomes its own.
            const int slave = open(ptsname(master), O_RDWR);
            dup2(slave, STDIN_FILENO);
            const KeyEventOps& ops = native_key_event_ops();
            if (!ops.take_keyboard())
                failure = "the terminal is not taken for a keyboard";
            else
                body(master, ops, failure);
        }
        ssize_t ignored = write(report[1], failure.data(), failure.size());
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    std::string failure;
    char chunk[256];
    for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) > 0;)
        failure.append(chunk, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "the child died";
    return failure;
}

#define CHECK(condition, what)                 \
    do {                                       \
        if (!(condition) && failure.empty()) { \
            failure = what;                    \
            return;                            \
        }                                      \
    } while (0)

TEST(TerminalKeyDeadline, ALoneEscapeIsDecidedByItsDeadlineWithoutFurtherInput) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
                  CHECK(ops.decision_due_ms() == -1, "nothing held yet");
                  type(master, "\x1b");
                  usleep(5000);
                  InputEvent event{};
                  CHECK(!ops.peek_event(&event), "a lone ESC is not a key at once");
                  const int due = ops.decision_due_ms();
                  CHECK(due > 0 && due <= static_cast<int>(kEscapeTimeoutMs),
                        "the ESC is held until its deadline");
                  const double start = now_ms();
                  ops.wait_for_input(5000);  // ends by the deadline, not by new input
                  const double waited = now_ms() - start;
                  CHECK(waited < 3 * kEscapeTimeoutMs, "the wait ends at the deadline");
                  CHECK(take_keys(ops) == "1B", "then it is the Escape key");
                  CHECK(ops.decision_due_ms() == -1, "and nothing is held any more");
              }),
              "");
}

TEST(TerminalKeyDeadline, TheDeadlineRunsOnTheProcessClock) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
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
                  CHECK(ops.peek_event(&event) && event.key.virtual_key == 0x1B,
                        "the first ESC is Escape at once");
                  CHECK(take_keys(ops) == "1B", "the second waits for what follows");
                  ops.wait_for_input(5000);
                  CHECK(take_keys(ops) == "1B", "after the pause, the second Escape");
                  type(master, "\x1b\x1b[D");
                  usleep(5000);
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
                      ops.wait_for_input(5000);
                      usleep(2000);
                      const std::string keys = take_keys(ops);
                      CHECK(!keys.empty() && keys.find("1B") == std::string::npos,
                            std::string("no Escape from ESC ") + rest + ": " + keys);
                      CHECK(ops.decision_due_ms() == -1, "nothing held after the key");
                  }
              }),
              "");
}

TEST(TerminalKeyDeadline, KeysTakenByTheCursorQueryComeFirstInTheirOrder) {
    EXPECT_EQ(in_own_terminal([](int master, const KeyEventOps& ops, std::string& failure) {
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

#endif  // _WIN32

}  // namespace
}  // namespace cncsend
