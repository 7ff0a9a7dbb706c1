/*
 * Keeps up to eight actions that must run however an end signal stops the process. On the first
 * add it installs one shared handler for every signal in kEndSignals and saves each signal's
 * earlier disposition in a parallel table. When an end signal arrives, the handler runs the
 * actions newest first. It then either calls the earlier plain handler, or puts the earlier
 * disposition back and raises the signal again. errno is kept across it all.
 */
#include "platform/posix/end_signals.hpp"

#include <cerrno>

namespace cncsend {

namespace {

// Count of kEndSignals, which is 4 as the header defines it; previous_actions is indexed in step
// with it.
constexpr int kSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];
constexpr int kMaxActions = 8;

EndSignalAction actions[kMaxActions];
volatile std::sig_atomic_t action_count = 0;
struct sigaction previous_actions[kSignalCount];
bool installed = false;

// Under SA_SIGINFO the handler is in sa_sigaction, so sa_handler is compared only for plain
// handlers.
bool ignored(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

void run_end_signal_actions(int signal_number) {
    const int saved_errno = errno;
    // Newest first: an action added later may rely on what an earlier one still holds.
    for (int i = action_count - 1; i >= 0; --i) actions[i](signal_number);
    for (int i = 0; i < kSignalCount; ++i) {
        if (kEndSignals[i] != signal_number) continue;
        const struct sigaction& previous = previous_actions[i];
        // A plain handler from start-up is chained; SIG_DFL, SIG_IGN and SA_SIGINFO handlers go
        // the re-raise way.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
            previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal_number);
        } else {
            // The signal is blocked in here: the default action ends the
            // process as soon as the handler returns.
            sigaction(signal_number, &previous, nullptr);
            raise(signal_number);
        }
    }
    errno = saved_errno;
}

}  // namespace

bool install_signal_handler(int signal_number, void (*handler)(int), int flags, int also_blocked,
                            struct sigaction* previous) {
    struct sigaction old {};
    sigaction(signal_number, nullptr, &old);
    if (previous != nullptr) *previous = old;
    // A signal found ignored keeps SIG_IGN and nothing is installed, but previous is already
    // filled.
    if (ignored(old)) return false;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (int blocked : kEndSignals) sigaddset(&action.sa_mask, blocked);
    if (also_blocked != 0) sigaddset(&action.sa_mask, also_blocked);
    sigaction(signal_number, &action, nullptr);
    return true;
}

void add_end_signal_action(EndSignalAction action) {
    // Actions beyond kMaxActions are dropped.
    if (action_count >= kMaxActions) return;
    // The slot is filled before the count grows, so a handler running in between never calls an
    // empty slot.
    actions[action_count] = action;
    action_count = action_count + 1;
    // The handler is installed only on the first add; later adds just extend the table it reads.
    if (!installed) {
        installed = true;
        for (int i = 0; i < kSignalCount; ++i)
            install_signal_handler(kEndSignals[i], run_end_signal_actions, 0, 0,
                                   &previous_actions[i]);
    }
}

}  // namespace cncsend
