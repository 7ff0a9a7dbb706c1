#pragma once
// What taking a serial line changes beyond this process: its lock, its
// exclusive flag (TIOCEXCL, which outlives us while anyone else keeps the
// terminal open, as the simulator or socat on the far end of a
// pseudo-terminal does) and the driver's low-latency mode. Each way out
// gives all of it back: the close, and Ctrl+C, SIGTERM, SIGHUP and SIGQUIT,
// or the next cncsend would find the line busy.

namespace cncsend {

// Locks the open line and makes it exclusive. False, with errno
// EWOULDBLOCK, when another process holds the lock; nothing is taken then.
bool take_line(int fd);

// Gives back what take_line and the line's set-up took: the low-latency
// mode as found, the exclusive flag, the lock. Async-signal-safe; a line
// not taken is left alone.
void release_line(int fd);

}  // namespace cncsend
