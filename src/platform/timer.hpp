#pragma once
#include <cstdint>

namespace cncsend {

enum class TimerSource : std::int32_t { Unset = 0, TickCount = 1, PerformanceCounter = 2 };

// The process's one monotonic clock, read through the process seam so that
// tests can set it: microseconds and milliseconds from the clock's own
// origin; only differences mean anything. Every time of the program (the
// countdown, the modem-line waits, the Escape decision, the reply wait's
// time-out, the record's sync interval) is measured on it. It reads the
// high-resolution counter, or the system's millisecond tick count where the
// machine has no counter, whose wraps after 2^32 ms it counts.
std::int64_t monotonic_us();
std::int64_t monotonic_ms();

void sleep_ms(std::uint32_t milliseconds);

// The source chosen by the clock's first reading, kept for the life of the
// process (Unset before it).
TimerSource timer_source();
// Forgets the chosen source; for tests that install another process table.
void reset_timer_source();

}  // namespace cncsend
