#pragma once
// Work that must be done however a signal ends the process (Ctrl+C,
// SIGTERM, a hang-up, SIGQUIT): above all, giving the terminal back as it
// was found. One handler serves every part of the program that needs such
// work, so no part has to know about the others. Every signal handler of
// the program is installed here.

#include <csignal>

namespace cncsend {

inline constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Runs inside the signal handler: only async-signal-safe calls.
using EndSignalAction = void (*)(int signal_number);

// Adds an action; the last added runs first. After the actions the
// disposition the signal had before takes over (a handler the program was
// started with, or the default action, which ends the process). A signal
// the process was started ignoring stays ignored.
void add_end_signal_action(EndSignalAction action);

// Installs a handler with the given sigaction flags; the end signals wait
// while it runs, and so does also_blocked (0 for none). A signal the
// process was started ignoring stays ignored: false then. previous, when
// given, gets the disposition the signal had.
bool install_signal_handler(int signal_number, void (*handler)(int), int flags,
                            int also_blocked = 0, struct sigaction* previous = nullptr);

}  // namespace cncsend
