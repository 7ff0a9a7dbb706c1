#pragma once
// A comm device behind the comm seam that does what the test tells it and
// records every call. Its wait answers what `wait` says; without one, a
// byte is always ready.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/comm.hpp"

namespace cncsend::test {

struct FakeComm {
    std::vector<std::string> calls;
    std::string fail;  // the operation that fails
    std::uint32_t opened_port = 0;
    unsigned opened_access = 99;
    int open_handles = 0;
    CommProperties properties{};
    std::uint32_t rx_size = 0, tx_size = 0;
    CommTimeouts device_timeouts{10, 20, 30, 40, 50};
    CommTimeouts applied_timeouts{};
    LineSettings device_settings{};
    LineSettings applied_settings{};
    std::uint32_t modem = ModemDsr | ModemCarrierDetect;
    std::uint32_t waiting = 0;
    std::size_t read_gives = 0;
    std::string written;
    // The wait_ready answer; nullptr: a byte is ready.
    int (*wait)(const CommWaitSources& sources, int timeout_ms) = nullptr;

    bool step(const char* name) {
        calls.push_back(name);
        return fail != name;
    }
};

// Puts the device behind the comm seam; nullptr brings back the native one.
void install_fake_comm(FakeComm* device);

}  // namespace cncsend::test
