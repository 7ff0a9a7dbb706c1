#pragma once
// Comm device seam: what the serial channel needs of a serial line. The
// records are shaped after the serial algorithms (queue sizes, time-outs in
// milliseconds, the line settings both systems have, modem status bits), so
// the channel code is written once and runs on every backend and on test
// doubles.

#include <cstddef>
#include <cstdint>
#include <string>

namespace cncsend {

// Handle of an open comm device; kInvalidCommHandle when none.
using CommHandle = std::intptr_t;
constexpr CommHandle kInvalidCommHandle = -1;

// Access rights asked for at open (bit set; 0 asks for none).
enum CommAccess : unsigned { CommRead = 1, CommWrite = 2 };

struct CommProperties {
    std::uint32_t current_rx_queue;
    std::uint32_t max_rx_queue;
    std::uint32_t current_tx_queue;
    std::uint32_t max_tx_queue;
};

// Read time-outs: a read_interval with both totals 0 waits without limit for
// the first byte and then ends at a gap longer than read_interval.
struct CommTimeouts {
    std::uint32_t read_interval;
    std::uint32_t read_total_multiplier;
    std::uint32_t read_total_constant;
    std::uint32_t write_total_multiplier;
    std::uint32_t write_total_constant;
};

enum class LineParity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class LineStopBits : std::uint8_t { One = 0, OneAndHalf = 1, Two = 2 };
enum class DtrControl : std::uint8_t { Disable = 0, Enable = 1, Handshake = 2 };
enum class RtsControl : std::uint8_t { Disable = 0, Enable = 1, Handshake = 2, Toggle = 3 };

// Modes that only the Windows comm driver has. A termios line is always
// binary, never waits for DSR, never strips NUL bytes and never stops at a
// line error: that backend reads these as such and sets none of them.
struct WindowsOnlyLineModes {
    bool binary;           // false: the driver's text mode
    bool outx_dsr_flow;    // output waits for DSR
    bool dsr_sensitivity;  // input is ignored while DSR is off
    bool null_strip;       // received NUL bytes are dropped
    bool abort_on_error;   // a line error stops every transfer until cleared
};

// Line settings. Setting them changes these and nothing else the driver
// keeps (the XON/XOFF characters and limits, say, stay as they are).
struct LineSettings {
    std::uint32_t baud_rate;
    std::uint8_t byte_size;
    LineParity parity;
    LineStopBits stop_bits;
    bool parity_check;   // received bytes are checked for parity errors
    bool outx_cts_flow;  // output waits for CTS (RTS/CTS handshake)
    bool out_x;          // XON/XOFF for output
    bool in_x;           // XON/XOFF for input
    DtrControl dtr_control;
    RtsControl rts_control;
    WindowsOnlyLineModes windows_only;
};

// Modem status bits.
enum ModemStatus : std::uint32_t {
    ModemCts = 0x10,
    ModemDsr = 0x20,
    ModemRing = 0x40,
    ModemCarrierDetect = 0x80,
};

// What wait_ready found (bit set).
enum WaitReady : int {
    WaitByteReady = 1,     // a received byte is waiting
    WaitConsoleInput = 2,  // the console has input
    WaitLineLost = 4,      // the line hung up or failed
    WaitTimedOut = 8,
    // Something outside the sources may have changed (a signal came: the
    // terminal was resized, say): the caller brings the screen up to date
    // and waits again. Only where signals reach the process (Linux); the
    // Windows console keeps its own screen and reports a resize as console
    // input, so that backend never returns it.
    WaitInterrupted = 16,
};

// What the reply wait watches: the line, and what the key source gives
// to wait on for new key input (its waitable, the same value).
using KeysWaitHandle = std::intptr_t;
constexpr KeysWaitHandle kKeysNotWatched = -1;
struct CommWaitSources {
    CommHandle line;
    KeysWaitHandle keys;  // kKeysNotWatched: keys are not watched
};

struct CommOps {
    // Opens serial port `port` (COMn, n from 1) exclusively: on Windows
    // the device COMn, on Linux /dev/ttyS<n-1> unless the environment
    // variable CNCSEND_COM<n> names another device. kInvalidCommHandle when
    // it is missing, busy or refused.
    CommHandle (*open)(std::uint32_t port, unsigned access);
    void (*close)(CommHandle handle);
    bool (*get_properties)(CommHandle handle, CommProperties* properties);
    bool (*setup_queues)(CommHandle handle, std::uint32_t rx_size, std::uint32_t tx_size);
    bool (*get_timeouts)(CommHandle handle, CommTimeouts* timeouts);
    bool (*set_timeouts)(CommHandle handle, const CommTimeouts* timeouts);
    bool (*get_line_settings)(CommHandle handle, LineSettings* settings);
    bool (*set_line_settings)(CommHandle handle, const LineSettings* settings);
    void (*raise_dtr)(CommHandle handle);
    bool (*modem_status)(CommHandle handle, std::uint32_t* status);
    bool (*bytes_waiting)(CommHandle handle, std::uint32_t* count);
    // One transfer of up to `wanted` bytes; *got is the count moved.
    bool (*read)(CommHandle handle, char* buffer, std::size_t wanted, std::size_t* got);
    // All bytes or failure.
    bool (*write)(CommHandle handle, const char* bytes, std::size_t count);
    // Blocks until a received byte or new key input is ready, the line is
    // lost, a signal comes (Linux), or timeout_ms passes (negative: no limit; the
    // key source's decision deadline while it holds undecided input).
    // Returns WaitReady bits. It does nothing else: the screen and the keys
    // are the caller's.
    int (*wait_ready)(const CommWaitSources& sources, int timeout_ms);
    // The device that open takes for port, for messages to the operator:
    // "COM12" on Windows, "/dev/ttyS11" (or CNCSEND_COM12's) on Linux.
    std::string (*device_name)(std::uint32_t port);
    // The system's own words for the last open or setting that failed.
    std::string (*failure_reason)();
};

const CommOps& comm_ops();
// Installs another table (nullptr brings back the native one).
void set_comm_ops(const CommOps* ops);

// The native backend's table.
const CommOps& native_comm_ops();

}  // namespace cncsend
