// The terminal's owner: its settings, taken and given back, and what the
// signal handlers need to give them back. Modelled on keeping the settings
// found at the start and restoring them from atexit and from every end
// signal, whatever part of the program changed them.

#include "platform/posix/terminal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/end_signals.hpp"
#include "platform/posix/write_all.hpp"
#include "platform/timer.hpp"

namespace cncsend {

namespace {

// Read by the signal handlers: set before any handler is installed.
// The settings found on the terminal before the program changed any, and
// the terminal they were found on: standard input when it is a terminal,
// else the controlling terminal (which the cursor query asks). Every
// change of the settings goes through here, and every way out puts these
// back.
termios saved_settings{};
volatile sig_atomic_t settings_saved = 0;
volatile sig_atomic_t settings_fd = -1;
volatile sig_atomic_t settings_changed = 0;  // other settings are on the terminal now
bool output_is_terminal = false;
volatile sig_atomic_t raw_wanted = 0;     // the program runs with the terminal in raw mode
volatile sig_atomic_t raw_active = 0;     // raw settings are on the terminal now
volatile sig_atomic_t query_active = 0;   // the cursor query waits for its answer
volatile sig_atomic_t cursor_hidden = 0;  // the program's cursor is hidden now
volatile sig_atomic_t size_changed = 1;
volatile sig_atomic_t contents_lost = 0;
std::atomic<NotificationHandler> hang_up_handler{nullptr};

bool input_probed = false;
bool input_taken = false;
std::string typed_ahead;

// Everything below down to the handlers must stay async-signal-safe.
void write_if_terminal(const char* bytes, std::size_t count) {
    if (!output_is_terminal) return;
    ssize_t ignored = write(STDOUT_FILENO, bytes, count);
    (void)ignored;
}

void show_cursor() {
    write_if_terminal(kShowCursor, sizeof kShowCursor - 1);
}

// The keypad in numeric mode: its digits, operators and, without Num Lock,
// its cursor keys each send what the same keys of the main block send. In
// application mode some terminals (urxvt, st) send the same bytes for
// keypad 4 and the keypad's Left. Numeric is the mode a terminal starts in
// and the one a shell expects, so it is also the mode left behind: which
// mode a terminal was in cannot be asked of every terminal.
void use_numeric_keypad() {
    static const char kNumericKeypad[] = "\x1b>";
    write_if_terminal(kNumericKeypad, sizeof kNumericKeypad - 1);
}

// Also from a process the shell has already put in the background: when
// Ctrl+Z stops a program started by another (cncsim, a script), the shell
// takes the terminal back as soon as its own child stops, and a change of
// the settings would then stop this process for SIGTTOU before it gave
// them back.
void put_back_settings() {
    raw_active = 0;
    if (!settings_changed) return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(settings_fd, TCSANOW, &saved_settings);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    settings_changed = 0;
}

// Settings for reading keys: no line buffering, no echo, signals still
// generated.
termios raw_settings() {
    termios raw = saved_settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    // Enter must arrive as 13 and Ctrl+J as 10; Ctrl+S and Ctrl+Q are keys.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// While the cursor query waits, its answer must not be echoed, nor wait
// for a line end; everything else is as the program has it otherwise.
termios query_settings() {
    termios quiet = raw_active ? raw_settings() : saved_settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    return quiet;
}

// Marked changed before the change, so that a signal in between puts the
// found settings back all the same.
void apply_settings(const termios& settings) {
    settings_changed = 1;
    tcsetattr(settings_fd, TCSANOW, &settings);
}

// A background job that changed the settings would be stopped for it.
bool in_foreground() {
    return tcgetpgrp(settings_fd) == getpgrp();
}

void enter_raw_mode() {
    if (raw_active || !raw_wanted || !in_foreground()) return;
    const termios raw = raw_settings();
    settings_changed = 1;
    if (tcsetattr(settings_fd, TCSANOW, &raw) == 0) raw_active = 1;
}

// The terminal as it was found, cursor shown: what every way out leaves.
void give_back() {
    const bool show = raw_wanted || cursor_hidden;
    put_back_settings();
    if (show) show_cursor();
    cursor_hidden = 0;
}

void give_back_at_end_signal(int signal_number) {
    give_back();
    // A hang-up is the terminal window being closed.
    if (signal_number == SIGHUP) {
        NotificationHandler handler = hang_up_handler.load();
        if (handler != nullptr) handler(CloseEvent);
    }
}

void add_end_signal_action_once() {
    static bool added = false;
    if (added) return;
    added = true;
    add_end_signal_action(give_back_at_end_signal);
}

void install_suspend_handler();

void on_suspend(int) {
    const int saved_errno = errno;
    put_back_settings();
    show_cursor();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here until continued
    install_suspend_handler();
    enter_raw_mode();
    if (query_active && in_foreground()) apply_settings(query_settings());
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    contents_lost = 1;
    enter_raw_mode();
    if (raw_active) use_numeric_keypad();
    errno = saved_errno;
}

void on_window_change(int) {
    size_changed = 1;
}

// The continue handler runs after the suspend handler has finished, not
// in the middle of it: a SIGCONT still continues the stopped process.
void install_suspend_handler() {
    install_signal_handler(SIGTSTP, on_suspend, SA_RESTART, SIGCONT);
}

// Keeps the settings found on the terminal (once) and arranges that every
// end signal puts them back; false when they cannot be read.
bool keep_found_settings(int fd) {
    if (settings_saved) return true;
    if (tcgetattr(fd, &saved_settings) != 0) return false;
    settings_fd = fd;
    settings_saved = 1;
    add_end_signal_action_once();
    return true;
}

void restore_at_exit() {
    std::fflush(stdout);
    raw_wanted = 0;
    put_back_settings();
    show_cursor();
}

// Finds a cursor-position report (ESC [ row ; column R) in what the
// terminal sent; keys may come before and after it.
bool find_cursor_report(const std::string& input, std::size_t* begin, std::size_t* end, int* row,
                        int* col) {
    for (std::size_t at = input.find("\x1b["); at != std::string::npos;
         at = input.find("\x1b[", at + 1)) {
        std::size_t i = at + 2;
        int numbers[2] = {0, 0};
        bool ok = true;
        for (int n = 0; n < 2 && ok; ++n) {
            const std::size_t first = i;
            while (i < input.size() && input[i] >= '0' && input[i] <= '9' && i - first < 5)
                numbers[n] = numbers[n] * 10 + (input[i++] - '0');
            const char wanted = n == 0 ? ';' : 'R';
            ok = i > first && i < input.size() && input[i] == wanted;
            ++i;
        }
        if (!ok) continue;
        *begin = at;
        *end = i;
        *row = numbers[0];
        *col = numbers[1];
        return true;
    }
    return false;
}

}  // namespace

bool terminal_take_input() {
    if (input_probed) return input_taken;
    input_probed = true;
    if (!isatty(STDIN_FILENO) || !keep_found_settings(STDIN_FILENO) || settings_fd != STDIN_FILENO)
        return false;
    output_is_terminal = isatty(STDOUT_FILENO);
    raw_wanted = 1;
    enter_raw_mode();
    if (!raw_active) {
        raw_wanted = 0;
        return false;
    }
    use_numeric_keypad();
    std::atexit(restore_at_exit);
    install_suspend_handler();
    install_signal_handler(SIGCONT, on_continue, SA_RESTART);
    input_taken = true;
    return true;
}

void set_terminal_hang_up_handler(NotificationHandler handler, NotificationChange change) {
    if (change == NotificationChange::Install) {
        hang_up_handler.store(handler);
    } else {
        NotificationHandler expected = handler;
        hang_up_handler.compare_exchange_strong(expected, nullptr);
    }
}

void keep_typed_ahead(const char* bytes, std::size_t count) {
    typed_ahead.append(bytes, count);
}

bool terminal_typed_ahead_held() {
    return !typed_ahead.empty();
}

std::string take_terminal_typed_ahead() {
    std::string taken;
    taken.swap(typed_ahead);
    return taken;
}

bool terminal_output() {
    return isatty(STDOUT_FILENO);
}

bool terminal_utf8() {
    const char* codeset = terminal_codeset();
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

const char* terminal_codeset() {
    return nl_langinfo(CODESET);
}

bool terminal_size_changed() {
    static bool watched = false;
    if (!watched) {
        watched = true;
        install_signal_handler(SIGWINCH, on_window_change, SA_RESTART);
        size_changed = 1;
    }
    if (!size_changed) return false;
    size_changed = 0;
    return true;
}

void terminal_size(int* rows, int* cols) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        *rows = size.ws_row;
        *cols = size.ws_col;
    } else {
        *rows = 24;
        *cols = 80;
    }
}

bool terminal_contents_lost() {
    if (!contents_lost) return false;
    contents_lost = 0;
    return true;
}

void note_cursor_hidden(bool hidden) {
    if (hidden) {
        output_is_terminal = output_is_terminal || isatty(STDOUT_FILENO);
        add_end_signal_action_once();
    }
    cursor_hidden = hidden ? 1 : 0;
}

// The report comes on the terminal's input, also when standard input is
// redirected: the question goes through the terminal itself, with echo and
// line buffering off only while it is asked. A terminal that cannot answer
// (TERM dumb or unset) is not asked, and one that does not answer costs
// kCursorQueryWaitMs at most.
bool ask_terminal_cursor(int* x, int* y) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == 0 || std::strcmp(term, "dumb") == 0) return false;
    static int tty = -1;  // kept: the settings may have to go back to it at any time
    if (tty < 0) tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    if (!keep_found_settings(isatty(STDIN_FILENO) ? STDIN_FILENO : tty) || !in_foreground())
        return false;
    query_active = 1;
    apply_settings(query_settings());

    bool found = false;
    std::string input;
    if (write_all(tty, "\x1b[6n", 4)) {
        const std::int64_t deadline = monotonic_ms() + kCursorQueryWaitMs;
        while (!found) {
            const std::int64_t left = deadline - monotonic_ms();
            if (left <= 0) break;
            pollfd ready{tty, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[64];
            ssize_t n = read(tty, chunk, sizeof chunk);
            if (n <= 0) {
                if (n == 0 || errno != EINTR) break;  // the terminal is gone
                continue;
            }
            input.append(chunk, static_cast<std::size_t>(n));
            std::size_t begin = 0, end = 0;
            int row = 0, col = 0;
            if (find_cursor_report(input, &begin, &end, &row, &col)) {
                *x = col - 1;
                *y = row - 1;
                input.erase(begin, end - begin);
                found = true;
            }
        }
    }
    // Back to what the program has otherwise: raw mode, or the settings found.
    if (raw_active)
        apply_settings(raw_settings());
    else
        put_back_settings();
    query_active = 0;
    keep_typed_ahead(input.data(), input.size());
    return found;
}

bool terminal_write(const char* bytes, std::size_t count) {
    return write_all(STDOUT_FILENO, bytes, count);
}

}  // namespace cncsend
