// cncsim: a simulated CNC controller on a pseudo-terminal. It reads the
// command lines a program sends, splits them at CR LF and answers each with
// its reply bytes ("0" unless told otherwise), optionally paced like a real
// serial line.

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Exit code for every UsageError, returned by main.
constexpr int kUsageError = 2;
// Exit code for failures after parsing, returned through fail.
constexpr int kRunError = 1;

const char kUsage[] =
    "usage: cncsim [options] [-- PROGRAM ARGS...]\n"
    "\n"
    "Simulates a CNC controller on a pseudo-terminal. Every line received (ended\n"
    "by CR LF) is answered with reply bytes: \"0\" (accepted) unless a reply is\n"
    "set for that line.\n"
    "\n"
    "With PROGRAM, runs it with CNCSEND_COM1 set to the pseudo-terminal (the\n"
    "program keeps this terminal as its console), serves until it ends and exits\n"
    "with its exit code. Without PROGRAM, prints the pseudo-terminal's path on\n"
    "standard output and serves until interrupted (Ctrl+C, SIGTERM).\n"
    "\n"
    "With --line, serves on that terminal instead of a pseudo-terminal of its own:\n"
    "the far end of a null-modem, such as one of a socat pty pair. CNCSEND_COM1 is\n"
    "then the program's own, and nothing is printed.\n"
    "\n"
    "options:\n"
    "  --line PATH            serve on the terminal PATH\n"
    "  --reply N=BYTES        line N (counted from 1) answers BYTES instead\n"
    "  --reply-script FILE    one N=BYTES per line; blank lines and # comments skipped\n"
    "  --default-reply BYTES  answer of every other line (default 0)\n"
    "  --delay-ms N           wait N milliseconds before each answer\n"
    "  --line-delay N=MS      wait MS milliseconds before the answer to line N\n"
    "  --baud N               pace both directions like a line of N bits per second\n"
    "                         (10 bits a byte)\n"
    "  --log FILE             write every line received: number, line, answer,\n"
    "                         separated by tabs, bytes outside printable ASCII as\n"
    "                         \\r \\n \\t \\\\ or \\xHH\n"
    "  --summary FILE         write the summary there instead of standard error\n"
    "  -h, --help             show this text\n"
    "\n"
    "BYTES may use the escapes \\r \\n \\t \\\\ \\xHH; an empty BYTES answers nothing.\n"
    "The summary gives the lines received, the answers other than \"0\" (error\n"
    "replies) and the seconds from the first byte received to the last answer.\n"
    "\n"
    "exit codes: the program's exit code (128+signal when a signal ended it, 127\n"
    "when it cannot be started); without a program 0; 1 on a run-time failure;\n"
    "2 on a usage error.\n";

// Filled once by parse_arguments and only read while serving; reply and delay maps are keyed by
// line number from 1, and a later rule for the same line replaces an earlier one.
struct Config {
    // Reply bytes are stored already unescaped.
    std::map<unsigned long, std::string> replies;
    std::string default_reply = "0";
    // Used for every line without an entry in line_delays; an entry replaces it rather than adding
    // to it.
    unsigned long delay_ms = 0;
    std::map<unsigned long, unsigned long> line_delays;
    // 0 turns pacing off, since byte_time then returns 0.
    unsigned long baud = 0;
    std::string log_path;
    std::string summary_path;
    // Empty means the controller opens a pseudo-terminal of its own.
    std::string line_path;
    // The words after "--"; empty means serving until a signal arrives.
    std::vector<std::string> program;
};

// Thrown by any parsing step and caught only in main, which turns it into exit code 2.
struct UsageError {
    std::string message;
};

// Only plain decimal digits pass, so the sign, blanks and "0x" that strtoul would accept are
// refused; "-3" fails the digit check, and an overflowing value fails through ERANGE.
bool parse_number(const std::string& text, unsigned long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return errno == 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails on a trailing lone backslash, an unknown escape letter, or \x without two hex digits;
// bytes may then hold a partial result, which callers discard by throwing.
bool unescape(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 'r':
                bytes += '\r';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 't':
                bytes += '\t';
                break;
            case '\\':
                bytes += '\\';
                break;
            case 'x': {
                // i is at the 'x', so both hex digits need i + 2 to be inside the text.
                if (i + 2 >= text.size()) return false;
                int high = hex_digit(text[i + 1]);
                int low = hex_digit(text[i + 2]);
                if (high < 0 || low < 0) return false;
                // "1b" gives 1 * 16 + 11 = 27.
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Output for the log and summary: printable ASCII 0x20 to 0x7E passes through, backslash is
// doubled, and other bytes become uppercase \xHH, so ESC is written as \x1B.
std::string escape(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (c >= 0x20 && c < 0x7F)
            text += static_cast<char>(c);
        else {
            // Room for the backslash, the x, two hex digits and the terminating NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

// Splits at the first '=', so BYTES may itself contain '='; where prefixes the message with the
// option name or the script file and line.
void add_reply(Config& config, const std::string& rule, const std::string& where) {
    const std::size_t equals = rule.find('=');
    unsigned long line = 0;
    std::string bytes;
    if (equals == std::string::npos || !parse_number(rule.substr(0, equals), line) || line == 0)
        throw UsageError{where + ": expected N=BYTES with a line number from 1, got '" + rule +
                         "'"};
    if (!unescape(rule.substr(equals + 1), bytes))
        throw UsageError{where + ": bad escape in '" + rule + "'"};
    // Rules apply in argument order, so a later --reply or script line for the same N wins.
    config.replies[line] = bytes;
}

// Blank lines and lines whose first non-blank character is '#' are skipped; a CR before the
// newline is dropped so CR LF scripts work; trailing blanks stay part of BYTES.
void read_reply_script(Config& config, const std::string& path) {
    std::ifstream in(path);
    if (!in) throw UsageError{"cannot read reply script " + path + ": " + std::strerror(errno)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // Errors name the script line, as in "replies:3", counted over all file lines including
        // skipped ones.
        add_reply(config, line.substr(start), path + ":" + std::to_string(number));
    }
}

// Both N and MS must be plain decimal numbers, and N must be at least 1.
void add_line_delay(Config& config, const std::string& rule) {
    const std::size_t equals = rule.find('=');
    unsigned long line = 0;
    unsigned long delay = 0;
    if (equals == std::string::npos || !parse_number(rule.substr(0, equals), line) || line == 0 ||
        !parse_number(rule.substr(equals + 1), delay))
        throw UsageError{"--line-delay: expected N=MS with a line number from 1, got '" + rule +
                         "'"};
    config.line_delays[line] = delay;
}

// help is set and parsing stops at the first -h or --help, so options after it are not checked.
Config parse_arguments(int argc, char** argv, bool& help) {
    // Values from 1 keep these codes clear of 'h' and of the ':' and '?' that getopt_long returns
    // for errors.
    enum Option {
        Reply = 1,
        ReplyScript,
        DefaultReply,
        DelayMs,
        LineDelay,
        Baud,
        Log,
        Summary,
        Line
    };
    static const option kOptions[] = {
        {"reply", required_argument, nullptr, Reply},
        {"reply-script", required_argument, nullptr, ReplyScript},
        {"default-reply", required_argument, nullptr, DefaultReply},
        {"delay-ms", required_argument, nullptr, DelayMs},
        {"line-delay", required_argument, nullptr, LineDelay},
        {"baud", required_argument, nullptr, Baud},
        {"log", required_argument, nullptr, Log},
        {"summary", required_argument, nullptr, Summary},
        {"line", required_argument, nullptr, Line},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    Config config;
    help = false;
    // With the leading ':' in the option string, a missing value returns ':' rather than '?',
    // which selects its message below.
    opterr = 0;  // the messages are ours
    // Parsing always starts at argv[1], even if getopt was used before.
    optind = 1;
    // "+": the options end at the first word that is none; only "--" may
    // come before the program.
    for (int index = -1, chosen; (chosen = getopt_long(argc, argv, "+:h", kOptions, &index)) != -1;
         index = -1) {
        // getopt_long sets index only when a long option matched; resetting it each round keeps an
        // earlier name out of a later message.
        const std::string name = index >= 0 ? std::string("--") + kOptions[index].name : "";
        auto take_number = [&]() -> unsigned long {
            unsigned long number = 0;
            if (!parse_number(optarg, number))
                throw UsageError{name + ": not a number: '" + optarg + "'"};
            return number;
        };
        switch (chosen) {
            case 'h':
                help = true;
                return config;
            case Reply:
                add_reply(config, optarg, "--reply");
                break;
            case ReplyScript:
                read_reply_script(config, optarg);
                break;
            case DefaultReply:
                if (!unescape(optarg, config.default_reply))
                    throw UsageError{"--default-reply: bad escape"};
                break;
            case DelayMs:
                config.delay_ms = take_number();
                break;
            case LineDelay:
                add_line_delay(config, optarg);
                break;
            case Baud:
                config.baud = take_number();
                if (config.baud == 0) throw UsageError{"--baud must be above 0"};
                break;
            case Log:
                config.log_path = optarg;
                break;
            case Summary:
                config.summary_path = optarg;
                break;
            case Line:
                config.line_path = optarg;
                break;
            case ':':
                // getopt has already moved past the option, so it is argv[optind - 1]; for a lone
                // "--log", optind is 2 and argv[1] is "--log".
                throw UsageError{std::string(argv[optind - 1]) + " needs a value"};
            default:
                throw UsageError{"unknown option '" + std::string(argv[optind - 1]) + "'"};
        }
    }
    // Parsing stops at the first word that is not an option; unless that stop came right after
    // "--", the word is refused, so "cncsim foo" fails while "cncsim -- foo" runs foo.
    if (optind < argc) {
        if (std::strcmp(argv[optind - 1], "--") != 0)
            throw UsageError{"unknown option '" + std::string(argv[optind]) + "'"};
        for (int i = optind; i < argc; ++i) config.program.push_back(argv[i]);
    } else if (optind > 1 && std::strcmp(argv[optind - 1], "--") == 0) {
        throw UsageError{"'--' must be followed by a program"};
    }
    return config;
}

// The monotonic clock keeps pacing and the summary's seconds unaffected by changes to the wall
// clock.
double now_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// nanosleep can end early when a signal arrives, so the time left is recomputed from the clock
// each round; 0.25 s left gives a pause of {0, 250000000}.
void sleep_until(double when) {
    for (;;) {
        const double left = when - now_seconds();
        if (left <= 0) return;
        timespec pause{
            static_cast<time_t>(left),
            static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9)};
        nanosleep(&pause, nullptr);
    }
}

// Loops over partial writes and retries after EINTR; returns false on an error or a zero-byte
// write.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The signal handler writes the signal number as one byte to the write end, and the serving loop
// polls the read end, so signals are handled outside the handler.
int signal_pipe[2] = {-1, -1};

void on_signal(int number) {
    // errno is restored because the handler's write could change it under the code it interrupted.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // The pipe is non-blocking, so with the pipe full the byte is dropped instead of blocking
    // inside the handler.
    [[maybe_unused]] ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

// The controller's side of the line.
struct Controller {
    // Held by reference, so the Config must outlive the Controller.
    const Config& config;
    int master = -1;
    std::FILE* log = nullptr;
    // Bytes received since the last CR LF; a CR ending one read waits here for an LF in the next.
    std::string partial;
    unsigned long lines = 0;
    unsigned long error_replies = 0;
    // -1 marks that nothing has been received or answered yet, which the summary checks.
    double first_byte = -1;
    double last_answer = -1;
    // A read of several bytes is treated as arriving one after another from here.
    double receive_wire = 0;  // when the receive side of the simulated wire is idle

    // Ten bit times per byte; at 9600 baud that is 1/960 s, about 1.04 ms.
    double byte_time() const { return config.baud ? 10.0 / static_cast<double>(config.baud) : 0.0; }

    // Lines are numbered from 1 across every open of the line; any reply other than exactly "0",
    // including an empty one, counts as an error reply.
    void answer_line(const std::string& line, double arrived) {
        ++lines;
        auto found = config.replies.find(lines);
        const std::string& reply =
            found != config.replies.end() ? found->second : config.default_reply;
        if (reply != "0") ++error_replies;
        if (log) {
            std::fprintf(log, "%lu\t%s\t%s\n", lines, escape(line).c_str(), escape(reply).c_str());
            std::fflush(log);  // readable while the run goes on
        }
        const auto delay = config.line_delays.find(lines);
        const unsigned long delay_ms =
            delay != config.line_delays.end() ? delay->second : config.delay_ms;
        // The answer goes out at arrival plus the line's delay plus its own transmit time; at 9600
        // baud with --delay-ms 40 and reply "0", that is 40 ms plus about 1.04 ms after the line's
        // last byte.
        double send_at = arrived + static_cast<double>(delay_ms) / 1000.0;
        send_at += static_cast<double>(reply.size()) * byte_time();
        // The sleep blocks the serving loop, so nothing is read and no signal is handled until the
        // answer is written; incoming bytes wait in the terminal meanwhile.
        sleep_until(send_at);
        if (!reply.empty()) write_all(master, reply);
        // Set even when the reply is empty and nothing is written.
        last_answer = now_seconds();
    }

    // Timing starts at the later of now and the moment the simulated wire went idle, so a burst is
    // spread out at the line rate; 96 bytes read at time t at 9600 baud put a CR LF at the end of
    // the burst at t + 0.1 s.
    void received(const char* bytes, std::size_t count) {
        const double now = now_seconds();
        if (first_byte < 0) first_byte = now;
        const double start = receive_wire > now ? receive_wire : now;
        for (std::size_t i = 0; i < count; ++i) {
            partial += bytes[i];
            const std::size_t size = partial.size();
            // A line ends only at a CR directly followed by LF, looked for at the end of partial,
            // so the pair may arrive split across reads.
            if (size >= 2 && partial[size - 2] == '\r' && partial[size - 1] == '\n') {
                const double arrived = start + static_cast<double>(i + 1) * byte_time();
                answer_line(partial.substr(0, size - 2), arrived);
                partial.clear();
            }
        }
        // Covers the whole read, so the next read starts no earlier than this.
        receive_wire = start + static_cast<double>(count) * byte_time();
    }

    // False when the master side can no longer be read.
    bool read_once() {
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        // EAGAIN can occur only once the final drain has made the descriptor non-blocking; both
        // cases keep the line in use.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        // End of file or an error such as a hang-up means the client side is not readable now.
        if (n <= 0) return false;
        received(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Seconds run from the first byte received to the last answer, or 0 when either is missing;
    // leftover bytes without CR LF are reported after the totals.
    void summary(std::FILE* out) const {
        const double seconds =
            first_byte >= 0 && last_answer >= first_byte ? last_answer - first_byte : 0.0;
        std::fprintf(out, "cncsim: lines %lu, error replies %lu, seconds %.3f\n", lines,
                     error_replies, seconds);
        if (!partial.empty())
            std::fprintf(out, "cncsim: %zu bytes after the last line end: %s\n", partial.size(),
                         escape(partial).c_str());
    }
};

// Reports the current errno, so it must be called before anything else can change errno; returns
// kRunError so callers can return its result.
int fail(const std::string& what) {
    std::fprintf(stderr, "cncsim: %s: %s\n", what.c_str(), std::strerror(errno));
    return kRunError;
}

// The controller's end of the line: the master of a new pseudo-terminal,
// whose slave `client_path` is the program's; or a terminal that is the far
// end of a null-modem, with no path for the program. -1 on failure.
int open_line(const Config& config, std::string& client_path) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; a path that
    // is not a terminal, such as /dev/null, fails tcgetattr and is refused here.
    if (!config.line_path.empty()) {
        const int line = ::open(config.line_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (line < 0 || tcgetattr(line, &raw) != 0) {
            fail("cannot serve on " + config.line_path);
            if (line >= 0) ::close(line);
            return -1;
        }
        cfmakeraw(&raw);
        // CLOCAL makes the line ignore the modem control lines.
        raw.c_cflag |= CLOCAL;
        tcsetattr(line, TCSANOW, &raw);
        return line;
    }
    // The slave cannot be opened until grantpt and unlockpt have succeeded; a failure in any step
    // gives no name and so -1.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name =
        master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (!name) {
        fail("cannot create a pseudo-terminal");
        return -1;
    }
    // Set only in the pseudo-terminal case; with --line it stays empty, so run neither sets
    // CNCSEND_COM1 nor prints a path.
    client_path = name;
    // The client's side is raw from its first open: settings made through
    // the master are the slave's. The slave itself is not held open here,
    // or the client would find its port in another program's hands.
    termios raw{};
    if (tcgetattr(master, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(master, TCSANOW, &raw);
    }
    return master;
}

// Signal handlers and their pipe are in place before the fork, so a program that ends at once
// still wakes the loop through SIGCHLD.
int run(const Config& config) {
    std::string slave_path;
    const int master = open_line(config, slave_path);
    if (master < 0) return kRunError;

    // master is set right after, from the opened line.
    Controller controller{config, -1, nullptr, {}, 0, 0, -1, -1, 0};
    controller.master = master;
    if (!config.log_path.empty()) {
        controller.log = std::fopen(config.log_path.c_str(), "w");
        if (!controller.log) return fail("cannot write log " + config.log_path);
    }
    std::FILE* summary_out = stderr;
    if (!config.summary_path.empty()) {
        summary_out = std::fopen(config.summary_path.c_str(), "w");
        if (!summary_out) return fail("cannot write summary " + config.summary_path);
    }

    // Created before the handlers are installed, since the handler writes to signal_pipe[1].
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create a pipe");
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // SIGCHLD is caught too, so a program's end wakes the loop and leads to its reaping.
    for (int number : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);

    pid_t child = -1;
    if (!config.program.empty()) {
        child = fork();
        if (child < 0) return fail("cannot start " + config.program[0]);
        if (child == 0) {
            // Only the child's environment changes; without a path, as with --line, the program's
            // own value is kept.
            if (!slave_path.empty()) setenv("CNCSEND_COM1", slave_path.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& arg : config.program)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            // execvp searches PATH; on failure the message and exit code 127 are what a caller
            // sees.
            execvp(args[0], args.data());
            std::fprintf(stderr, "cncsim: cannot run %s: %s\n", args[0], std::strerror(errno));
            _exit(127);
        }
    } else if (!slave_path.empty()) {
        // stdout to a pipe is fully buffered, so the flush is what lets a waiting reader get the
        // path now.
        std::printf("%s\n", slave_path.c_str());
        std::fflush(stdout);
    }

    int exit_code = 0;
    // Between a client's close and the next open the master reports a
    // hang-up without end; the line is looked at again every 20 ms then.
    bool line_idle = false;
    for (bool serving = true; serving;) {
        pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {master, POLLIN, 0}};
        // While the line is in use, poll waits with no timeout.
        int n = poll(fds, line_idle ? 1 : 2, line_idle ? 20 : -1);
        const bool line_watched = !line_idle;
        line_idle = false;
        if (n < 0 && errno != EINTR) return fail("poll");
        // Either poll was interrupted or the 20 ms idle wait ran out.
        if (n <= 0) continue;
        // POLLHUP and POLLERR also lead to a read, so a hang-up is seen as a failed read and sets
        // line_idle.
        if (line_watched && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            line_idle = !controller.read_once();
        if (fds[0].revents & POLLIN) {
            char signals[16];
            // At most 16 signal bytes per round; any more stay in the pipe for the next poll.
            ssize_t got = ::read(signal_pipe[0], signals, sizeof signals);
            for (ssize_t i = 0; i < got; ++i) {
                // With a program it decides: Ctrl+C reaches it too.
                if (child < 0 && signals[i] != SIGCHLD) serving = false;
            }
            int status = 0;
            // WNOHANG keeps this from blocking when the byte came from another signal; the exit
            // status is mapped like a shell's, a signal giving 128 plus its number.
            if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
                exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                serving = false;
            }
        }
    }

    // What the program sent just before it ended still counts.
    if (fcntl(master, F_SETFL, O_NONBLOCK) == 0) {
        pollfd last{master, POLLIN, 0};
        while (poll(&last, 1, 0) > 0 && (last.revents & POLLIN) && controller.read_once()) {
        }
    }
    // Written only after the loop ends, so it includes the drained bytes.
    controller.summary(summary_out);
    if (summary_out != stderr) std::fclose(summary_out);
    if (controller.log) std::fclose(controller.log);
    ::close(master);
    return exit_code;
}

}  // namespace

// Usage errors end with code 2 and a hint to --help; --help prints the usage and exits 0; any
// other run returns run's code.
int main(int argc, char** argv) {
    bool help = false;
    Config config;
    try {
        config = parse_arguments(argc, argv, help);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "cncsim: %s\n(cncsim --help shows the usage)\n",
                     error.message.c_str());
        return kUsageError;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return run(config);
}
