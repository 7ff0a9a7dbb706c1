/*
 * Provides the CommOps table behind FakeComm. Each entry stores its inputs in the installed
 * FakeComm, fills outputs from its fields and lets fake->step, given the entry's name, decide
 * success. install_fake_comm points the static pointer at a device and installs the table, or with
 * null clears both. Entries read fake, so they may only run while a device is installed.
 */
#include "support/fake_comm.hpp"

#include <algorithm>

namespace cncsend::test {

namespace {

FakeComm* fake = nullptr;

const CommOps kFakeOps = {
    [](std::uint32_t port, unsigned access) -> CommHandle {
        // A failed open returns the invalid handle without counting it, so open_handles counts
        // only handles that will be closed. Success always returns handle 7.
        if (!fake->step("open")) return kInvalidCommHandle;
        fake->opened_port = port;
        fake->opened_access = access;
        ++fake->open_handles;
        return 7;
    },
    [](CommHandle) {
        // Close records itself without asking step, so it can never be made to fail.
        fake->calls.push_back("close");
        --fake->open_handles;
    },
    [](CommHandle, CommProperties* p) {
        *p = fake->properties;
        return fake->step("get_properties");
    },
    [](CommHandle, std::uint32_t rx, std::uint32_t tx) {
        fake->rx_size = rx;
        fake->tx_size = tx;
        return fake->step("setup_queues");
    },
    [](CommHandle, CommTimeouts* t) {
        *t = fake->device_timeouts;
        return fake->step("get_timeouts");
    },
    [](CommHandle, const CommTimeouts* t) {
        fake->applied_timeouts = *t;
        return fake->step("set_timeouts");
    },
    [](CommHandle, LineSettings* s) {
        *s = fake->device_settings;
        return fake->step("get_line_settings");
    },
    [](CommHandle, const LineSettings* s) {
        fake->applied_settings = *s;
        return fake->step("set_line_settings");
    },
    [](CommHandle) { fake->calls.push_back("raise_dtr"); },
    [](CommHandle, std::uint32_t* status) {
        *status = fake->modem;
        return fake->step("modem_status");
    },
    [](CommHandle, std::uint32_t* count) {
        *count = fake->waiting;
        return fake->step("bytes_waiting");
    },
    [](CommHandle, char* buffer, std::size_t wanted, std::size_t* got) {
        if (!fake->step("read")) return false;
        *got = std::min(wanted, fake->read_gives);
        for (std::size_t i = 0; i < *got; ++i) buffer[i] = static_cast<char>('a' + i);
        return true;
    },
    [](CommHandle, const char* bytes, std::size_t count) {
        if (!fake->step("write")) return false;
        fake->written.append(bytes, count);
        return true;
    },
    [](const CommWaitSources& sources, int timeout_ms) {
        // With no wait hook set, every wait reports WaitByteReady at once.
        return fake->wait ? fake->wait(sources, timeout_ms) : static_cast<int>(WaitByteReady);
    },
    [](std::uint32_t port) { return "device of COM" + std::to_string(port); },
    [] { return std::string("refused"); },
};

}  // namespace

void install_fake_comm(FakeComm* device) {
    fake = device;
    set_comm_ops(device ? &kFakeOps : nullptr);
}

}  // namespace cncsend::test
