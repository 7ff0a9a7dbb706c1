#pragma once
#include <cstdint>

namespace cncsend {

enum class TimerSource : std::int32_t { Unset = 0, TickCount = 1, PerformanceCounter = 2 };

// Seconds from the clock's own origin; only differences mean anything.
long double seconds_timer();
void sleep_ms(std::uint32_t milliseconds);

// The process's one monotonic clock, read through the process seam so that
// tests can set it: microseconds and milliseconds from its own origin.
// Every deadline of the program (the Escape decision, the reply wait's
// time-out, the record's sync interval) is measured on it.
std::int64_t monotonic_us();
std::int64_t monotonic_ms();

// The source chosen by the first seconds_timer call (Unset before it).
TimerSource timer_source();
// Forgets the chosen source; for tests that install another process table.
void reset_timer_source();

}  // namespace cncsend
