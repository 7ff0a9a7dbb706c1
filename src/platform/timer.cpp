/*
 * Keeps the process's clock state in file-local variables and picks its source lazily: the first
 * reading asks the process seam for a counter frequency and uses the high-resolution counter if
 * one is given, else the 32-bit tick count. Each tick-count reading is compared with the last one
 * to count wraps. reset_timer_source makes the next reading choose again.
 */
#include "platform/timer.hpp"

#include "platform/process.hpp"

namespace cncsend {

namespace {

TimerSource source = TimerSource::Unset;
std::int64_t frequency = 0;
// The tick count's last reading and its wraps so far.
std::uint32_t last_ticks = 0;
std::int64_t tick_wraps = 0;

void choose_source(const ProcessOps& ops) {
    frequency = 0;
    if (ops.counter_frequency && ops.counter_frequency(&frequency) && frequency > 0) {
        source = TimerSource::PerformanceCounter;
    } else {
        source = TimerSource::TickCount;
        last_ticks = 0;
        tick_wraps = 0;
    }
}

}  // namespace

std::int64_t monotonic_us() {
    const ProcessOps& ops = process_ops();
    if (source == TimerSource::Unset) choose_source(ops);
    if (source == TimerSource::PerformanceCounter) {
        // Split so that a counter of nanoseconds since boot cannot overflow.
        const std::int64_t ticks = ops.read_counter();
        // Dividing first keeps ticks * 1'000'000 from overflowing; at 10,000,000 per second,
        // 25,000,003 ticks give 2 * 1'000'000 + 5,000,003 * 1'000'000 / 10,000,000 = 2,500,000 µs.
        return ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
    }
    const std::uint32_t ticks = ops.tick_count();
    // A reading below the last one means the 32-bit count passed 2^32 and started again from zero,
    // so one wrap is added.
    if (ticks < last_ticks) ++tick_wraps;
    last_ticks = ticks;
    return ((tick_wraps << 32) + static_cast<std::int64_t>(ticks)) * 1000;
}

std::int64_t monotonic_ms() {
    return monotonic_us() / 1000;
}

void sleep_ms(std::uint32_t milliseconds) {
    process_ops().sleep(milliseconds);
}

TimerSource timer_source() {
    return source;
}

void reset_timer_source() {
    source = TimerSource::Unset;
    frequency = 0;
}

}  // namespace cncsend
