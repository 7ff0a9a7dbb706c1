/*
 * Replaces the process clock with a microsecond counter that only the fake sleep advances. The
 * constructor copies the native process table, overrides the frequency, counter, tick and sleep
 * entries, installs the copy and resets the timer source so it reads the new counter. The
 * destructor reverses both steps.
 */
#include "support/fake_clock.hpp"

#include "platform/process.hpp"
#include "platform/timer.hpp"

namespace cncsend::test {

namespace {

std::int64_t now_us = 0;
ProcessOps fake_ops{};

}  // namespace

FakeClock::FakeClock() {
    now_us = 0;
    fake_ops = native_process_ops();
    fake_ops.counter_frequency = [](std::int64_t* ticks_per_second) {
        *ticks_per_second = 1'000'000;
        return true;
    };
    fake_ops.read_counter = [] { return now_us; };
    fake_ops.tick_count = [] { return static_cast<std::uint32_t>(now_us / 1000); };
    fake_ops.sleep = [](std::uint32_t milliseconds) {
        now_us += static_cast<std::int64_t>(milliseconds) * 1000;
    };
    set_process_ops(&fake_ops);
    reset_timer_source();
}

FakeClock::~FakeClock() {
    set_process_ops(nullptr);
    reset_timer_source();
}

std::int64_t fake_now_ms() {
    return now_us / 1000;
}

}  // namespace cncsend::test
