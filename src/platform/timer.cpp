#include "platform/timer.hpp"

#include "platform/process.hpp"

namespace cncsend {

namespace {
TimerSource source = TimerSource::Unset;
double reciprocal_frequency = 0.0;
}  // namespace

long double seconds_timer() {
    const ProcessOps& ops = process_ops();
    if (source == TimerSource::Unset) {
        std::int64_t frequency = 0;
        if (ops.counter_frequency && ops.counter_frequency(&frequency) && frequency > 0) {
            source = TimerSource::PerformanceCounter;
            reciprocal_frequency = 1.0 / static_cast<double>(frequency);
        } else {
            source = TimerSource::TickCount;
        }
    }
    if (source == TimerSource::TickCount)
        return static_cast<long double>(ops.tick_count()) * 0.001L;
    return static_cast<long double>(ops.read_counter()) * reciprocal_frequency;
}

std::int64_t monotonic_us() {
    const ProcessOps& ops = process_ops();
    std::int64_t frequency = 0;
    if (ops.counter_frequency && ops.counter_frequency(&frequency) && frequency > 0) {
        // Split so that a counter of nanoseconds since boot cannot overflow.
        const std::int64_t ticks = ops.read_counter();
        return ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
    }
    // The tick count wraps after 2^32 ms; its wraps are counted here.
    static std::uint32_t last_ticks = 0;
    static std::int64_t wraps = 0;
    const std::uint32_t ticks = ops.tick_count();
    if (ticks < last_ticks) ++wraps;
    last_ticks = ticks;
    return ((wraps << 32) + static_cast<std::int64_t>(ticks)) * 1000;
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
    reciprocal_frequency = 0.0;
}

}  // namespace cncsend
