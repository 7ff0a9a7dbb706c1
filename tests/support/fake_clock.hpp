#pragma once
// The process's monotonic clock under the test's control: a process table
// whose counter reads the fake time and whose sleep moves it on at once.

#include <cstdint>

namespace cncsend::test {

// Installs the fake clock at 0 ms; the destructor brings back the native
// process table.
struct FakeClock {
    FakeClock();
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
};

std::int64_t fake_now_ms();

}  // namespace cncsend::test
