/*
 * Opens a serial port from parsed options, configures it and serves it as a channel through the
 * SerialOps table. open_serial_channel passes open_serial_device to open_channel. That function
 * parses the text, opens the port through comm_ops() and configures it, and then hands the channel
 * its SerialOptions. The options point to a SerialPort, which points back to them, so serial_close
 * frees both objects together. Each read and write first waits, through check_modem_lines, for
 * carrier detect and DSR when their time-outs are set.
 */
#include "serial/serial_port.hpp"

#include <memory>

#include "channels/open_channel.hpp"
#include "platform/timer.hpp"

namespace cncsend {

namespace {

constexpr std::uint32_t kDefaultQueueSize = 16384;
// Between two reads of the modem status; short against any time-out given.
constexpr std::uint32_t kModemPollMs = 2;

// An unknown access value gives no rights, and 0 is then passed to open.
unsigned access_rights(ChannelAccess access) {
    switch (access) {
        case ChannelAccess::Default:
        case ChannelAccess::ReadWrite:
            return CommRead | CommWrite;
        case ChannelAccess::Read:
            return CommRead;
        case ChannelAccess::Write:
            return CommWrite;
        default:
            return 0;
    }
}

// The asked size wins, then the driver's current size, then its maximum, then 16384. With no RB
// item and a current receive queue of 4096, the result is 4096.
std::uint32_t queue_size(std::uint32_t asked, std::uint32_t current, std::uint32_t maximum) {
    if (asked != 0) return asked;
    if (current != 0) return current;
    if (maximum != 0) return maximum;
    return kDefaultQueueSize;
}

LineParity line_parity(SerialParity parity) {
    switch (parity) {
        case SerialParity::None:
            return LineParity::None;
        case SerialParity::Even:
            return LineParity::Even;
        case SerialParity::Odd:
            return LineParity::Odd;
        case SerialParity::Space:
            return LineParity::Space;
        case SerialParity::Mark:
            return LineParity::Mark;
    }
    // Reached only by a value outside the enumeration.
    return LineParity::None;
}

LineStopBits line_stop_bits(SerialStopBits stop_bits) {
    switch (stop_bits) {
        case SerialStopBits::OneAndHalf:
            return LineStopBits::OneAndHalf;
        case SerialStopBits::Two:
            return LineStopBits::Two;
        default:
            return LineStopBits::One;
    }
}

// Steps after the open: queues, time-outs, line settings. Returns the code
// of the first step that failed.
int configure_line(const CommOps& comm, CommHandle h, const SerialOptions& o) {
    // Each group is read from the driver, partly changed and written back, so fields not set here
    // keep the driver's values. A failed read gives SettingsUnreadable and a failed write gives
    // InvalidCall.
    CommProperties properties{};
    if (!comm.get_properties(h, &properties)) return SettingsUnreadable;
    if (!comm.setup_queues(
            h, queue_size(o.rx_queue_size, properties.current_rx_queue, properties.max_rx_queue),
            queue_size(o.tx_queue_size, properties.current_tx_queue, properties.max_tx_queue)))
        return InvalidCall;

    CommTimeouts timeouts{};
    if (!comm.get_timeouts(h, &timeouts)) return SettingsUnreadable;
    // A nonzero CS time-out becomes the read interval, with both total terms zeroed, and also
    // turns on CTS output flow further down. With zero, the driver's time-outs stay as they are.
    if (o.cts_timeout != 0) {
        timeouts.read_interval = o.cts_timeout;
        timeouts.read_total_multiplier = 0;
        timeouts.read_total_constant = 0;
    }
    if (!comm.set_timeouts(h, &timeouts)) return InvalidCall;

    LineSettings s{};
    if (!comm.get_line_settings(h, &s)) return SettingsUnreadable;
    s.baud_rate = o.baud_rate;
    // Only the low byte is kept, so a data_bits of 264 becomes 8.
    s.byte_size = static_cast<std::uint8_t>(o.data_bits & 0xFF);
    s.parity = line_parity(o.parity);
    s.stop_bits = line_stop_bits(o.stop_bits);
    s.parity_check = o.parity_check != 0;
    s.outx_cts_flow = o.cts_timeout != 0;
    s.out_x = false;
    s.in_x = false;
    s.dtr_control = o.dtr_enable ? DtrControl::Enable : DtrControl::Disable;
    // The RS keyword turns RTS off. Otherwise RTS follows the handshake.
    s.rts_control = o.rts_off ? RtsControl::Disable : RtsControl::Handshake;
    // The LF or ASC keywords clear binary mode, and BIN restores it.
    s.windows_only.binary = o.text_mode == 0;
    s.windows_only.outx_dsr_flow = false;
    // DSR sensitivity is on whenever a DSR time-out is set, the same value that makes
    // check_modem_lines wait for DSR.
    s.windows_only.dsr_sensitivity = o.dsr_timeout != 0;
    s.windows_only.null_strip = false;
    s.windows_only.abort_on_error = false;
    if (!comm.set_line_settings(h, &s)) return InvalidCall;
    comm.raise_dtr(h);
    return Success;
}

// Null once serial_close has run, so every operation after a close sees no port.
SerialPort* port_of(Channel& ch) {
    auto* options = static_cast<SerialOptions*>(ch.device);
    return options ? options->open_port : nullptr;
}

// A failed status query is recorded here: the callers of the end test and
// of the position return a value, not a code.
int serial_at_end(Channel& ch) {
    // Returns 1 when the receive queue is empty, 0 when bytes are waiting, and -1 when the query
    // fails.
    SerialPort* port = port_of(ch);
    std::int64_t waiting = 0;
    if (!port || serial_bytes_waiting(*port, waiting) != 0) {
        set_last_error(InvalidCall);
        return -1;
    }
    return waiting > 0 ? 0 : 1;
}

// A second call finds the device already null and just returns Success.
int serial_close(Channel& ch) {
    auto* options = static_cast<SerialOptions*>(ch.device);
    if (options) {
        if (options->open_port) comm_ops().close(options->open_port->handle);
        delete options->open_port;
        delete options;
    }
    ch.device = nullptr;
    return Success;
}

// The position reported is the number of bytes waiting in the receive queue.
int serial_tell(Channel& ch, std::int64_t& position) {
    SerialPort* port = port_of(ch);
    if (!port || serial_bytes_waiting(*port, position) != 0) return set_last_error(InvalidCall);
    return Success;
}

int serial_read(Channel& ch, char* buffer, std::size_t& count) {
    SerialPort* port = port_of(ch);
    if (!port) return InvalidCall;
    // Carrier detect or DSR not up within its time-out ends the read as TransferFailure before any
    // byte is taken.
    if (!check_modem_lines(port->handle, *port->options)) return TransferFailure;
    std::size_t got = 0;
    // On entry count is the buffer's capacity. On return it is the number of bytes read, which may
    // be fewer.
    if (!comm_ops().read(port->handle, buffer, count, &got)) return TransferFailure;
    count = got;
    return Success;
}

int serial_read_wide(Channel& ch, std::uint16_t* buffer, std::size_t& count) {
    // The count is in 16-bit units. An odd byte count is cut down, so 5 bytes read report 2 units.
    std::size_t bytes = count * 2;
    int code = serial_read(ch, reinterpret_cast<char*>(buffer), bytes);
    if (code == Success) count = bytes / 2;
    return code;
}

int serial_write(Channel& ch, const char* bytes, std::size_t count) {
    SerialPort* port = port_of(ch);
    if (!port) return InvalidCall;
    if (!check_modem_lines(port->handle, *port->options)) return TransferFailure;
    return comm_ops().write(port->handle, bytes, count) ? Success : TransferFailure;
}

int serial_write_wide(Channel& ch, const std::uint16_t* chars, std::size_t count) {
    return serial_write(ch, reinterpret_cast<const char*>(chars), count * 2);
}

}  // namespace

const ChannelOps SerialOps = {
    serial_at_end, serial_close,      nullptr, serial_tell, serial_read, serial_read_wide,
    serial_write,  serial_write_wide, nullptr, nullptr,     nullptr,     nullptr,
};

int open_and_configure_serial_port(Channel& ch, std::uint32_t port, SerialOptions& options) {
    // A nonzero IR value is refused before any port is opened.
    if (options.ir_value != 0) return InvalidCall;
    const unsigned access = access_rights(ch.access);
    // A device the options name otherwise than COMn (AUX:, say) is the
    // first port.
    if (port == 0) port = 1;

    const CommOps& comm = comm_ops();
    const CommHandle handle = comm.open(port, access);
    if (handle == kInvalidCommHandle) return CannotOpen;

    int code = configure_line(comm, handle, options);
    // The modem lines are checked even when configuration failed. A failure there replaces
    // configure's code with InvalidCall, and either failure closes the handle.
    if (!check_modem_lines(handle, options)) code = InvalidCall;
    if (code != Success) {
        comm.close(handle);
        return code;
    }
    // The SerialPort keeps the address of options, so the options must stay where they are.
    // open_serial_device allocates them on the heap and gives them to the channel.
    options.open_port = new SerialPort{handle, port, &options};
    return Success;
}

// A zero time-out skips that line. Carrier detect is checked before DSR.
bool check_modem_lines(CommHandle handle, const SerialOptions& options) {
    if (options.cd_timeout != 0 &&
        !wait_modem_status(handle, ModemCarrierDetect, ModemCarrierDetect, options.cd_timeout))
        return false;
    if (options.dsr_timeout != 0 &&
        !wait_modem_status(handle, ModemDsr, ModemDsr, options.dsr_timeout))
        return false;
    return true;
}

// Polls the status every 2 ms until the masked bits equal wanted. Once the time-out has passed,
// the last status read decides, so a line that rises during the final sleep still counts. A status
// that already matches returns at once.
bool wait_modem_status(CommHandle handle, std::uint32_t mask, std::uint32_t wanted,
                       std::uint32_t timeout_ms) {
    const CommOps& comm = comm_ops();
    const std::int64_t start_ms = monotonic_ms();
    std::uint32_t status = 0;
    if (!comm.modem_status(handle, &status)) return false;
    for (;;) {
        const std::int64_t now_ms = monotonic_ms();
        const auto elapsed = static_cast<std::uint32_t>(now_ms - start_ms);
        if (elapsed > timeout_ms) return (status & mask) == wanted;
        if ((status & mask) == wanted) return true;
        sleep_ms(kModemPollMs);
        if (!comm.modem_status(handle, &status)) return false;
    }
}

int serial_bytes_waiting(const SerialPort& port, std::int64_t& count) {
    std::uint32_t waiting = 0;
    if (!comm_ops().bytes_waiting(port.handle, &waiting)) return InvalidCall;
    count = static_cast<std::int64_t>(waiting);
    return Success;
}

int open_serial_device(Channel& ch, const char* name, std::size_t length) {
    // The options stay with the unique_ptr until every step has succeeded, so a failed parse or
    // open frees them.
    auto options = std::make_unique<SerialOptions>();
    if (parse_serial_options(name, length, *options) != Success) return InvalidCall;
    // A random-mode open becomes a binary read-write channel.
    if (ch.mode == ChannelMode::Random) {
        ch.mode = ChannelMode::Binary;
        ch.access = ChannelAccess::ReadWrite;
    }
    int code = open_and_configure_serial_port(ch, options->port, *options);
    if (code != Success) return code;
    ch.ops = &SerialOps;
    ch.device = options.release();
    ch.kind = ChannelKind::Serial;
    return Success;
}

int open_serial_channel(const std::string& options, ChannelMode mode, ChannelAccess access,
                        std::int32_t lock_mode, int number, std::int32_t record_length,
                        const std::optional<std::string>& encoding_name) {
    // Numbers outside 1 to kMaxChannel are refused before any channel is resolved.
    if (number < 1 || number > kMaxChannel) return set_last_error(InvalidCall);
    const TextEncoding encoding = parse_encoding_name(encoding_name);
    return open_channel(*resolve_channel(number), options, mode, access, lock_mode, record_length,
                        encoding, open_serial_device);
}

int serial_wait_ready(int number, KeysWaitHandle keys, int timeout_ms) {
    Channel* ch = resolve_channel(number);
    // A closed channel, or one that is not serial, reports the line as lost.
    if (!is_open(ch) || ch->ops != &SerialOps) return WaitLineLost;
    // A byte given back to the channel is read before the line.
    if (ch->putback_count > 0) return WaitByteReady;
    SerialPort* port = port_of(*ch);
    if (!port) return WaitLineLost;
    return comm_ops().wait_ready(CommWaitSources{port->handle, keys}, timeout_ms);
}

SerialOpenFailure describe_serial_open_failure(const std::string& options) {
    SerialOptions parsed;
    // The result of parsing is ignored. A text that fails before the port is set leaves port 0,
    // which is reported as COM1, the port an open would have tried.
    parse_serial_options(options.data(), options.size(), parsed);
    const std::uint32_t port = parsed.port == 0 ? 1 : parsed.port;
    const CommOps& comm = comm_ops();
    return {"COM" + std::to_string(port), comm.device_name(port), comm.failure_reason()};
}

}  // namespace cncsend
