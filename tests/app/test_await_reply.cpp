// The reply wait on a fake line, scripted keys and a fake clock: which of
// keys already held, a reply already there, an Escape not yet decided and
// a lost line wins, and when.

#include <gtest/gtest.h>

#include <cstdint>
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

// What the fake line does.
std::int64_t reply_at = kNever, lost_at = kNever;
bool hung = false;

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

// The line, the screen, the keyboard and the clock of one wait, each case
// afresh.
class ReplyWaitRig {
  public:
    ReplyWaitRig(std::int64_t reply, std::int64_t lost) {
        device_.wait = line_wait;
        device_.read_gives = 1;  // the reply "a"
        test::install_fake_comm(&device_);
        install_memory_screen();
        reply_at = reply;
        lost_at = lost;
        hung = false;
        opened_ = open_serial_channel("com1:9600,n,8,1,RS,DS0,CS0,CD0", ChannelMode::Binary,
                                      ChannelAccess::Default, 0, kLine, 0, std::nullopt) == 0;
    }
    ~ReplyWaitRig() {
        close_channel(kLine);
        remove_memory_screen();
        test::install_fake_comm(nullptr);
    }
    bool opened() const { return opened_; }
    test::FakeComm& device() { return device_; }
    test::ScriptedKeys& keys() { return keyboard_.keys(); }

  private:
    test::FakeClock clock_;
    test::FakeComm device_;
    test::ScriptedKeyboard keyboard_;
    bool opened_ = false;
};

enum class Wait { Job, Command };

struct Case {
    const char* name;
    Wait wait;
    bool console;                  // standard input is a keyboard
    const char* held;              // keys the program holds at the start: E Escape, a
    std::int64_t undecided_until;  // a lone ESC held undecided until (ms)
    bool undecided_is_escape;      // or the start of a key (Left)
    std::int64_t reply_at;         // a reply byte is there from (ms)
    std::int64_t key_at;           // a key typed at (ms)
    unsigned char typed;           // that key: 27 Escape
    std::int64_t lost_at;          // the line hangs up at (ms)
    ReplyEnd end;
    std::int64_t ended_at;  // ms
    int keys_left;          // keys still queued; -1: not looked at
};

TEST(AwaitReply, WhatEndsTheWaitAndWhen) {
    const Wait job = Wait::Job, command = Wait::Command;
    const bool keyboard = true, redirected = false, escape = true, left = false;
    const ReplyEnd reply = ReplyEnd::Reply, esc = ReplyEnd::Escape, lost = ReplyEnd::LineLost;
    const Case cases[] = {
        {"a reply after a while", job, keyboard, "", kNever, escape, 30, kNever, 0, kNever, reply,
         30, 0},
        {"a held key waits while the reply is there", job, keyboard, "a", kNever, escape, 0, kNever,
         0, kNever, reply, 0, 1},
        {"a held Escape waits while the reply is there", job, keyboard, "E", kNever, escape, 0,
         kNever, 0, kNever, reply, 0, 1},
        {"a held Escape ends before the reply", job, keyboard, "E", kNever, escape, 30, kNever, 0,
         kNever, esc, 0, -1},
        {"a held Escape behind other keys", job, keyboard, "abE", kNever, escape, 30, kNever, 0,
         kNever, esc, 0, -1},
        {"a held key is dropped", job, keyboard, "a", kNever, escape, 30, kNever, 0, kNever, reply,
         30, 0},
        {"an undecided ESC waits while the reply is there", job, keyboard, "", 50, escape, 0,
         kNever, 0, kNever, reply, 0, -1},
        {"an undecided ESC is decided before a reply that comes", job, keyboard, "", 50, escape, 20,
         kNever, 0, kNever, esc, 50, -1},
        {"an ESC that starts a key lets the reply count", job, keyboard, "", 50, left, 20, kNever,
         0, kNever, reply, 50, 0},
        {"Escape typed during the wait", job, keyboard, "", kNever, escape, 100, 40, 27, kNever,
         esc, 40, -1},
        {"a key typed during the wait is dropped", job, keyboard, "", kNever, escape, 100, 40, 'x',
         kNever, reply, 100, 0},
        {"the line is lost", job, keyboard, "", kNever, escape, kNever, kNever, 0, 30, lost, 30,
         -1},
        {"an undecided Escape wins over a lost line", job, keyboard, "", 50, escape, kNever, kNever,
         0, 10, esc, 50, -1},
        {"input that is no keyboard is not watched", job, redirected, "", 50, escape, 30, 10, 27,
         kNever, reply, 30, -1},
        {"a command's wait leaves Escape for later", command, keyboard, "E", kNever, escape, 30, 10,
         27, kNever, reply, 30, 1},
        {"a command's wait ends when the line is lost", command, keyboard, "", kNever, escape,
         kNever, kNever, 0, 30, lost, 30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyWaitRig rig(c.reply_at, c.lost_at);
        ASSERT_TRUE(rig.opened());
        test::ScriptedKeys& keys = rig.keys();
        for (const char* k = c.held; *k; ++k)
            test::push(*k == 'E' ? test::char_key(27)
                                 : test::char_key(static_cast<unsigned char>(*k)));
        pump_console_input();  // read before the wait
        keys.console = c.console;
        keys.undecided_until_ms = c.undecided_until;
        keys.decided_as = c.undecided_is_escape ? test::char_key(27) : test::block_key(0x4B);
        if (c.key_at != kNever)
            keys.arriving.push_back(
                {c.key_at, InputEvent{InputEventType::Key, test::char_key(c.typed)}});

        const ReplyWait wait =
            c.wait == Wait::Job ? await_reply_or_escape(kLine) : await_reply(kLine);

        EXPECT_EQ(wait.end, c.end);
        EXPECT_EQ(wait.reply, c.end == ReplyEnd::Reply ? "a" : "");
        EXPECT_EQ(fake_now_ms(), c.ended_at);
        EXPECT_FALSE(hung);
        if (c.keys_left >= 0) {
            EXPECT_EQ(key_queue_count(keyboard_state().queue),
                      static_cast<std::uint32_t>(c.keys_left));
        }
    }
}

// The key source is asked once per wait, not once per turn: a reply that
// keeps the program waiting costs no look at the keyboard.
TEST(AwaitReply, OneLookAtTheKeyboardPerWait) {
    ReplyWaitRig rig(30, kNever);
    ASSERT_TRUE(rig.opened());
    ASSERT_EQ(await_reply_or_escape(kLine).end, ReplyEnd::Reply);
    EXPECT_EQ(rig.keys().deadline_asks, 1);
    EXPECT_EQ(rig.keys().waitable_asks, 1);
}

// A reply byte that cannot be read is the empty reply, which the callers
// show as an error reply; the wait itself ended with a reply.
TEST(AwaitReply, AReadThatGivesNoByteIsTheEmptyReply) {
    for (const Wait which : {Wait::Job, Wait::Command}) {
        ReplyWaitRig rig(0, kNever);
        ASSERT_TRUE(rig.opened());
        rig.device().fail = "read";
        const ReplyWait wait =
            which == Wait::Job ? await_reply_or_escape(kLine) : await_reply(kLine);
        EXPECT_EQ(wait.end, ReplyEnd::Reply);
        EXPECT_EQ(wait.reply, "");
    }
}

}  // namespace
}  // namespace cncsend
