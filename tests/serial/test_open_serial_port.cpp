/*
 * Tests opening the serial channel and its operations against a FakeComm double, so no real port
 * is touched. Each device call is recorded in device.calls, and any step can be made to fail by
 * naming it in device.fail. Each test opens channel 2 by default from a configuration string. It
 * then checks what reached the fake: port, access rights, queue sizes, time-outs, line settings
 * and the order of calls. It also checks the channel record that resolve_channel returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/open_channel.hpp"
#include "channels/read_channel.hpp"
#include "platform/timer.hpp"
#include "serial/serial_port.hpp"
#include "support/fake_comm.hpp"

namespace cncsend {
namespace {

using test::FakeComm;

class SerialPortWithFakeDevice : public testing::Test {
  protected:
    void SetUp() override {
        test::install_fake_comm(&device);
        // The device starts with DSR output flow, XON output and null stripping on, so the tests
        // can see the open clear them when the string does not ask for them.
        device.device_settings.windows_only.outx_dsr_flow = true;
        device.device_settings.out_x = true;
        device.device_settings.windows_only.null_strip = true;
    }
    void TearDown() override {
        // Channels are closed while the fake is still installed, so their closes still reach it
        // and its open_handles count.
        close_all_channels();
        test::install_fake_comm(nullptr);
    }
    int open(const std::string& text, int number = 2, ChannelMode mode = ChannelMode::Binary,
             ChannelAccess access = ChannelAccess::Default) {
        return open_serial_channel(text, mode, access, 0, number, 0, std::nullopt);
    }
    FakeComm device;
};

// This string is 9600 baud, no parity, 8 data bits and 1 stop bit. With RS, DS0, CS0 and CD0, the
// first test expects RTS disabled and no modem line waited for.
const char kController[] = "com1:9600,n,8,1,RS,DS0,CS0,CD0";

TEST_F(SerialPortWithFakeDevice, ControllerStringConfiguresTheLine) {
    device.properties = {0, 8192, 0, 0};
    ASSERT_EQ(open(kController), 0);
    EXPECT_EQ(device.opened_port, 1u);
    // A binary channel opened with default access asks for both read and write rights.
    EXPECT_EQ(device.opened_access, CommRead | CommWrite);
    // Receive queue from the driver's maximum, transmit from the fallback.
    EXPECT_EQ(device.rx_size, 8192u);
    EXPECT_EQ(device.tx_size, 16384u);
    // Time-outs go back as the device had them.
    EXPECT_EQ(device.applied_timeouts.read_interval, 10u);
    EXPECT_EQ(device.applied_timeouts.read_total_constant, 30u);
    const LineSettings& s = device.applied_settings;
    EXPECT_EQ(s.baud_rate, 9600u);
    EXPECT_EQ(s.byte_size, 8);
    EXPECT_EQ(s.parity, LineParity::None);
    EXPECT_EQ(s.stop_bits, LineStopBits::One);
    // Binary stays on unless the string says ASC, as the next test shows.
    EXPECT_TRUE(s.windows_only.binary);
    EXPECT_FALSE(s.parity_check || s.outx_cts_flow || s.windows_only.outx_dsr_flow ||
                 s.windows_only.dsr_sensitivity);
    EXPECT_FALSE(s.out_x || s.in_x || s.windows_only.null_strip || s.windows_only.abort_on_error);
    EXPECT_EQ(s.dtr_control, DtrControl::Disable);
    EXPECT_EQ(s.rts_control, RtsControl::Disable);
    // DTR goes up after the settings; no modem line is waited for.
    const std::vector<std::string> steps = {
        "open",         "get_properties",    "setup_queues",      "get_timeouts",
        "set_timeouts", "get_line_settings", "set_line_settings", "raise_dtr"};
    // The open reads the device's properties, time-outs and settings before writing each back. The
    // failing-step test counts its calls by position in this list.
    EXPECT_EQ(device.calls, steps);

    Channel* ch = resolve_channel(2);
    EXPECT_EQ(ch->kind, ChannelKind::Serial);
    EXPECT_EQ(ch->ops, &SerialOps);
    EXPECT_EQ(ch->size, 0);
    // The channel's device pointer holds SerialOptions, and its open_port record points back to
    // the same options; both directions of that link are checked.
    auto* options = static_cast<SerialOptions*>(ch->device);
    ASSERT_NE(options->open_port, nullptr);
    EXPECT_EQ(options->open_port->port, 1u);
    EXPECT_EQ(options->open_port->options, options);

    EXPECT_EQ(close_channel(2), 0);
    // Only the fake's close lowers open_handles, so 0 here shows the close reached the device.
    EXPECT_EQ(device.open_handles, 0);
}

TEST_F(SerialPortWithFakeDevice, DefaultsAskForHandshakesAndWaitForDsr) {
    device.properties = {1024, 0, 2048, 0};
    // Empty fields take defaults: the test expects 300 baud, 7 data bits and even parity. TB100
    // gives a transmit queue of exactly 100, and RB0 gives 1024 from these properties.
    ASSERT_EQ(open("COM1:,,,,TB100,RB0,DT,PE,ASC"), 0);
    EXPECT_EQ(device.rx_size, 1024u);
    EXPECT_EQ(device.tx_size, 100u);
    EXPECT_EQ(device.applied_timeouts.read_interval, 1000u);
    EXPECT_EQ(device.applied_timeouts.read_total_multiplier, 0u);
    EXPECT_EQ(device.applied_timeouts.read_total_constant, 0u);
    EXPECT_EQ(device.applied_timeouts.write_total_constant, 50u);
    const LineSettings& s = device.applied_settings;
    EXPECT_EQ(s.baud_rate, 300u);
    EXPECT_EQ(s.byte_size, 7);
    EXPECT_EQ(s.parity, LineParity::Even);
    EXPECT_FALSE(s.windows_only.binary);
    EXPECT_TRUE(s.parity_check && s.outx_cts_flow && s.windows_only.dsr_sensitivity);
    EXPECT_EQ(s.dtr_control, DtrControl::Enable);
    EXPECT_EQ(s.rts_control, RtsControl::Handshake);
    // With no DS option in the string, the open ends by querying the modem status.
    EXPECT_EQ(device.calls.back(), "modem_status");
}

TEST_F(SerialPortWithFakeDevice, TheDeviceOpenedIsThePortNamed) {
    const struct {
        const char* text;
        std::uint32_t port;
    } cases[] = {{"ABCD:9600,N,8,1,DS0", 1},
                 {"COM9:9600,N,8,1,DS0", 9},
                 {"COM12:9600,N,8,1,DS0", 12},
                 {"SER:9600,N,8,1,DS0", 1}};
    // A name that is not COMn opens port 1, as ABCD and SER show. COM9 and COM12 open their own
    // number, so two-digit ports are read whole.
    for (const auto& c : cases) {
        ASSERT_EQ(open(c.text), 0) << c.text;
        EXPECT_EQ(device.opened_port, c.port);
        auto* options = static_cast<SerialOptions*>(resolve_channel(2)->device);
        EXPECT_EQ(options->open_port->port, c.port);
        close_channel(2);
    }
}

TEST_F(SerialPortWithFakeDevice, AccessRightsFollowTheChannel) {
    const struct {
        ChannelMode mode;
        ChannelAccess access;
        unsigned rights;
        ChannelMode mode_after;
        ChannelAccess access_after;
    } cases[] = {
        {ChannelMode::Binary, ChannelAccess::Read, CommRead, ChannelMode::Binary,
         ChannelAccess::Read},
        {ChannelMode::Binary, ChannelAccess::Write, CommWrite, ChannelMode::Binary,
         ChannelAccess::Write},
        {ChannelMode::Input, ChannelAccess::Default, CommRead | CommWrite, ChannelMode::Input,
         ChannelAccess::Default},
        {ChannelMode::Random, ChannelAccess::Read, CommRead | CommWrite, ChannelMode::Binary,
         ChannelAccess::ReadWrite},
    };
    // Read-only and write-only binary channels ask for just that right, and Input mode asks for
    // both. Random mode becomes Binary with ReadWrite access and asks for both rights even when
    // opened for Read.
    for (const auto& c : cases) {
        ASSERT_EQ(open(kController, 2, c.mode, c.access), 0);
        EXPECT_EQ(device.opened_access, c.rights);
        EXPECT_EQ(resolve_channel(2)->mode, c.mode_after);
        EXPECT_EQ(resolve_channel(2)->access, c.access_after);
        close_channel(2);
    }
}

TEST_F(SerialPortWithFakeDevice, EachFailingStepGivesItsCodeAndLeavesNothingOpen) {
    const struct {
        const char* failing;
        const char* text;
        int code;
        std::size_t calls;  // calls made, the close included; 0: not counted
        std::uint32_t modem = ModemDsr;
    } cases[] = {
        {"open", kController, 2, 1},
        {"get_properties", kController, 8, 3},
        {"setup_queues", kController, 1, 4},
        {"get_timeouts", kController, 8, 5},
        {"set_timeouts", kController, 1, 6},
        {"get_line_settings", kController, 8, 7},
        {"set_line_settings", kController, 1, 8},
        // The modem check runs after a failed step too and turns 8 into 1.
        {"get_properties", "COM1:9600,N,8,1,DS50", 1, 0, 0},
        {"modem_status", "COM1:9600,N,8,1,DS50", 1, 10},
    };
    // A failed open gives 2 with no close, as there is no handle. Each later failure closes the
    // handle, so the count is the step's place in the call list plus the close: get_properties
    // gives open, get_properties, close = 3. Failed get steps give 8 and failed set steps give 1.
    for (const auto& c : cases) {
        device.calls.clear();
        device.fail = c.failing;
        device.modem = c.modem;
        EXPECT_EQ(open(c.text), c.code) << c.failing << " " << c.text;
        EXPECT_EQ(last_error(), c.code);
        if (c.calls != 0) {
            EXPECT_EQ(device.calls.size(), c.calls) << c.failing;
        }
        EXPECT_EQ(device.open_handles, 0);
        EXPECT_FALSE(is_open(resolve_channel(2)));
        if (c.code != 2) {
            EXPECT_EQ(device.calls.back(), "close");
        }
    }
    // The channel stays free for the next open.
    device.fail.clear();
    EXPECT_EQ(open(kController), 0);
}

TEST_F(SerialPortWithFakeDevice, RefusedBeforeTheDeviceIsTouched) {
    // Code 1 with no device call for options the parser refuses (IR3, RS5) and for channel numbers
    // 0 and 256.
    EXPECT_EQ(open("COM1:9600,N,8,1,IR3"), 1);
    EXPECT_EQ(open(kController, 0), 1);
    EXPECT_EQ(open(kController, 256), 1);
    EXPECT_EQ(open("COM1:9600,N,8,1,RS5"), 1);
    EXPECT_TRUE(device.calls.empty());
    ASSERT_EQ(open(kController, 3), 0);
    // A second open of a channel already open is refused and leaves the first one open.
    EXPECT_EQ(open(kController, 3), 1);
    EXPECT_TRUE(is_open(resolve_channel(3)));
}

TEST_F(SerialPortWithFakeDevice, MissingCarrierFailsTheOpenAfterItsTimeOut) {
    // DSR is up but carrier is not, so with CD200 the open waits about 200 ms, fails with 1 and
    // closes the handle. The 2000 ms bound catches a wait that ignores the time-out.
    device.modem = ModemDsr;
    const std::int64_t start = monotonic_ms();
    EXPECT_EQ(open("COM1:9600,N,8,1,CD200,DS0"), 1);
    const std::int64_t elapsed = monotonic_ms() - start;
    EXPECT_GE(elapsed, 200);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(device.open_handles, 0);
}

TEST_F(SerialPortWithFakeDevice, ModemCheckGuardsEveryReadAndWrite) {
    ASSERT_EQ(open("COM1:9600,N,8,1,DS100,CD0"), 0);
    Channel& ch = *resolve_channel(2);
    ASSERT_EQ(ch.ops->write(ch, "G1\r\n", 4), 0);
    device.modem = 0;  // DSR drops
    // Once DSR is down, the write returns 3 without sending and the read returns 3 without calling
    // the device's read; written keeps only the first line.
    EXPECT_EQ(ch.ops->write(ch, "M5\r\n", 4), 3);
    char byte = 0;
    std::size_t count = 1;
    EXPECT_EQ(ch.ops->read(ch, &byte, count), 3);
    EXPECT_EQ(device.written, "G1\r\n");
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "read"), 0);
}

TEST_F(SerialPortWithFakeDevice, TransfersAndStatusQueries) {
    ASSERT_EQ(open(kController), 0);
    Channel& ch = *resolve_channel(2);
    char buffer[8] = {};

    device.read_gives = 3;  // fewer than asked: no second read
    std::size_t count = 5;
    EXPECT_EQ(ch.ops->read(ch, buffer, count), 0);
    EXPECT_EQ(count, 3u);
    // The fake fills reads with 'a', 'b', 'c' in turn, so three bytes give abc.
    EXPECT_EQ(std::string(buffer, 3), "abc");

    device.read_gives = 0;  // time-outs expired
    count = 1;
    EXPECT_EQ(ch.ops->read(ch, buffer, count), 0);
    EXPECT_EQ(count, 0u);

    device.fail = "read";
    count = 4;
    // A failed device read returns 3 and leaves count as it was passed in.
    EXPECT_EQ(ch.ops->read(ch, buffer, count), 3);
    EXPECT_EQ(count, 4u);

    device.fail = "write";  // the device moved fewer bytes than given
    EXPECT_EQ(ch.ops->write(ch, "X\r\n", 3), 3);

    device.fail.clear();
    std::int64_t waiting = -1;
    device.waiting = 5;
    EXPECT_EQ(ch.ops->tell(ch, waiting), 0);
    EXPECT_EQ(waiting, 5);
    // tell reports the bytes waiting in the driver, and at_end is 1 only when none are waiting.
    EXPECT_EQ(ch.ops->at_end(ch), 0);
    device.waiting = 0;
    EXPECT_EQ(ch.ops->at_end(ch), 1);
    // A failed status query is recorded, also where only a value comes back.
    device.fail = "bytes_waiting";
    set_last_error(0);
    EXPECT_EQ(ch.ops->tell(ch, waiting), 1);
    EXPECT_EQ(last_error(), 1);
    set_last_error(0);
    EXPECT_EQ(ch.ops->at_end(ch), -1);
    EXPECT_EQ(last_error(), 1);
    set_last_error(0);
    EXPECT_EQ(channel_position(2), 0);
    EXPECT_EQ(last_error(), 1);
    set_last_error(0);
    EXPECT_EQ(channel_at_end(2), -1);
    EXPECT_EQ(last_error(), 1);

    device.fail.clear();
    const std::uint16_t wide[] = {0x4241};
    // The 16-bit unit 0x4241 reaches the device as "AB", low byte first.
    EXPECT_EQ(ch.ops->write_wide(ch, wide, 1), 0);
    EXPECT_EQ(device.written, "AB");
}

TEST_F(SerialPortWithFakeDevice, WaitReadyOnlyForOpenSerialChannels) {
    // Before any open, and for channel 0, the wait reports WaitLineLost.
    EXPECT_EQ(serial_wait_ready(2, kKeysNotWatched, 0), WaitLineLost);
    ASSERT_EQ(open(kController), 0);
    // The fake has no wait hook set, so its wait reports WaitByteReady, and the open channel
    // passes that through.
    EXPECT_EQ(serial_wait_ready(2, 0, 0), WaitByteReady);
    EXPECT_EQ(serial_wait_ready(0, kKeysNotWatched, 0), WaitLineLost);
}

}  // namespace
}  // namespace cncsend
