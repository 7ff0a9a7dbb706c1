// The reply wait on a fake line, scripted keys and a fake clock: which of
// keys already held, a reply already there, an Escape not yet decided and
// a lost line wins, and when. Escape ends the program, so each case runs
// in a child and reports how the wait ended as it exits.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/controller_link.hpp"
#include "channels/open_channel.hpp"
#include "console/keyboard.hpp"
#include "platform/timer.hpp"
#include "serial/serial_port.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_comm.hpp"
#include "support/memory_screen.hpp"
#include "support/scripted_keys.hpp"

namespace cncsend {
namespace {

using test::fake_now_ms;
using test::scripted_keys;

constexpr std::int64_t kNever = -1;
constexpr int kLine = 2;

struct Case {
    const char* name;
    bool escape_ends;              // the job's wait, not a command's
    bool console;                  // standard input is a keyboard
    const char* held;              // keys the program holds at the start: E Escape, a
    std::int64_t undecided_until;  // a lone ESC held undecided until (ms)
    bool undecided_is_escape;      // or the start of a key (Left)
    std::int64_t reply_at;         // a reply byte is there from (ms)
    std::int64_t key_at;           // Escape typed at (ms)
    std::int64_t lost_at;          // the line hangs up at (ms)
    const char* expected;
};

// What the fake line and the case's keys do.
std::int64_t reply_at = kNever, lost_at = kNever;
bool hung = false;
const char* outcome = "escape";  // end_program exits from inside the wait

bool after(std::int64_t at, std::int64_t now) {
    return at != kNever && at <= now;
}

int line_wait(const CommWaitSources& sources, int timeout_ms) {
    const bool keys = sources.keys != kNoKeyWaitable;
    const std::int64_t start = fake_now_ms();
    for (;;) {
        const std::int64_t now = fake_now_ms();
        int ready = 0;
        if (after(reply_at, now))
            ready |= WaitByteReady;
        else if (after(lost_at, now))
            ready |= WaitLineLost;
        const auto& arriving = scripted_keys().arriving;
        if (keys && !arriving.empty() && arriving.front().first <= now) ready |= WaitConsoleInput;
        if (ready != 0) return ready;
        // Nothing yet: the clock moves on to whatever happens first.
        std::int64_t next = kNever;
        for (std::int64_t at :
             {reply_at, lost_at, keys && !arriving.empty() ? arriving.front().first : kNever,
              timeout_ms >= 0 ? start + timeout_ms : kNever})
            if (at != kNever && (next == kNever || at < next)) next = at;
        if (next == kNever) {
            hung = true;  // would block for ever
            return WaitLineLost;
        }
        sleep_ms(static_cast<std::uint32_t>(next - now));
        if (timeout_ms >= 0 && fake_now_ms() >= start + timeout_ms) return WaitTimedOut;
    }
}

// How often the key source was asked for its deadline and its waitable
// tells whether the wait asks once per wake-up.
void report() {
    const test::ScriptedKeys& keys = scripted_keys();
    std::fprintf(stderr, "[%s at %lld ms, %u keys left%s, asked %d + %d]\n", outcome,
                 static_cast<long long>(fake_now_ms()), key_queue_count(keyboard_state().queue),
                 hung ? ", hung" : "", keys.deadline_asks, keys.waitable_asks);
}

[[noreturn]] void run(const Case& c) {
    test::FakeClock clock;
    test::FakeComm device;
    device.wait = line_wait;
    test::install_fake_comm(&device);
    install_memory_screen();
    test::ScriptedKeyboard keyboard;
    reply_at = c.reply_at;
    lost_at = c.lost_at;
    if (open_serial_channel("com1:9600,n,8,1,RS,DS0,CS0,CD0", ChannelMode::Binary,
                            ChannelAccess::Default, 0, kLine, 0, std::nullopt) != 0)
        std::abort();
    test::ScriptedKeys& keys = keyboard.keys();
    for (const char* k = c.held; *k; ++k)
        test::push(*k == 'E' ? test::char_key(27) : test::char_key(static_cast<unsigned char>(*k)));
    pump_console_input();  // read before the wait
    keys.console = c.console;
    keys.undecided_until_ms = c.undecided_until;
    keys.decided_as = c.undecided_is_escape ? test::char_key(27) : test::block_key(0x4B);
    if (c.key_at != kNever)
        keys.arriving.push_back({c.key_at, InputEvent{InputEventType::Key, test::char_key(27)}});
    std::atexit(report);
    outcome = await_reply(kLine, c.escape_ends) ? "reply" : "lost";
    std::exit(0);
}

TEST(AwaitReplyDeathTest, WhatEndsTheWaitAndWhen) {
    const bool job = true, command = false, keyboard = true, redirected = false, escape = true,
               left = false;
    const Case cases[] = {
        {"a reply after a while: one look at the keyboard", job, keyboard, "", kNever, escape, 30,
         kNever, kNever, "reply at 30 ms, 0 keys left, asked 1 \\+ 1"},
        {"a held key waits while the reply is there", job, keyboard, "a", kNever, escape, 0, kNever,
         kNever, "reply at 0 ms, 1 keys left"},
        {"a held Escape waits while the reply is there", job, keyboard, "E", kNever, escape, 0,
         kNever, kNever, "reply at 0 ms, 1 keys left"},
        {"a held Escape ends before the reply", job, keyboard, "E", kNever, escape, 30, kNever,
         kNever, "escape at 0 ms"},
        {"a held key is dropped", job, keyboard, "a", kNever, escape, 30, kNever, kNever,
         "reply at 30 ms, 0 keys left"},
        {"an undecided ESC waits while the reply is there", job, keyboard, "", 50, escape, 0,
         kNever, kNever, "reply at 0 ms"},
        {"an undecided ESC is decided before a reply that comes", job, keyboard, "", 50, escape, 20,
         kNever, kNever, "escape at 50 ms"},
        {"an ESC that starts a key lets the reply count", job, keyboard, "", 50, left, 20, kNever,
         kNever, "reply at 50 ms, 0 keys left"},
        {"Escape typed during the wait", job, keyboard, "", kNever, escape, 100, 40, kNever,
         "escape at 40 ms"},
        {"the line is lost", job, keyboard, "", kNever, escape, kNever, kNever, 30,
         "lost at 30 ms"},
        {"an undecided Escape wins over a lost line", job, keyboard, "", 50, escape, kNever, kNever,
         10, "escape at 50 ms"},
        {"input that is no keyboard is not watched", job, redirected, "", 50, escape, 30, 10,
         kNever, "reply at 30 ms"},
        {"a command's wait leaves Escape for later", command, keyboard, "E", kNever, escape, 30, 10,
         kNever, "reply at 30 ms, 1 keys left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run(c), testing::ExitedWithCode(0), std::string("\\[") + c.expected);
    }
}

}  // namespace
}  // namespace cncsend
