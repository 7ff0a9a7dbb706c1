/*
 * Keeps an optional run record: when CNCSEND_LOG names a file, open_run_record writes a start
 * event and later calls each append one time-stamped line for the answers, each exchange, pauses
 * and the end. All state lives in the one file-scope Record; record_send only notes the text and
 * send time, and record_reply writes the exchange with its elapsed time, so the two must come in
 * that order. Syncs come at most every quarter second, except after start, pauses and ends, and
 * the first write failure is kept and reported once at exit. Every public call does nothing while
 * no record is open.
 */
#include "app/run_record.hpp"

#include <cstdlib>
#include <limits>

#include "app/operator_messages.hpp"
#include "platform/process.hpp"
#include "platform/record_file.hpp"
#include "platform/timer.hpp"
#include "platform/utc_time.hpp"
#include "serial/serial_port.hpp"

namespace cncsend {

namespace {

// A sync per event would cost more processor time than the exchange
// itself; this often bounds what a power loss takes.
constexpr std::int64_t kSyncIntervalUs = 250'000;

// file equals kNoRecordFile while no record is open, which is what active() tests.
struct Record {
    RecordFile file = kNoRecordFile;
    std::string name;
    bool write_failed = false;
    std::string write_failure;  // the first reason, reported at the end
    bool ended = false;
    std::int64_t job_line = 0;
    std::string sent;  // the text of the command or job line out
    std::string reply;
    std::int64_t sent_at = 0, replied_at = 0, synced_at = 0;  // monotonic microseconds
    std::string line;  // kept to spare an allocation per event
};

Record record;

bool active() {
    return record.file != kNoRecordFile;
}

// Printable ASCII other than quote and backslash goes in as it is; control bytes, DEL and every
// byte from 0x80 up are escaped.
bool plain_in_record(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && c != '"' && c != '\\';
}

// Example: a"b followed by a tab becomes "a\"b\t", and an ESC byte becomes \x1B.
void append_quoted(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '"';
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        // A job line is mostly plain text: it goes in as one piece.
        const char* plain = at;
        while (plain != end && plain_in_record(*plain)) ++plain;
        out.append(at, static_cast<std::size_t>(plain - at));
        if (plain == end) break;
        // The escaped byte is consumed here, so the next scan for plain text starts just after it.
        at = plain + 1;
        const char c = *plain;
        const auto byte = static_cast<unsigned char>(c);
        out += '\\';
        switch (c) {
            case '\r':
                out += 'r';
                break;
            case '\n':
                out += 'n';
                break;
            case '\t':
                out += 't';
                break;
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += 'x';
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
        }
    }
    out += '"';
}

// Starts record.line with the time stamp; the caller adds the event. The
// calendar part is worked out again only when the second changes.
std::string& begin_event() {
    static std::int64_t stamp_second = std::numeric_limits<std::int64_t>::min();
    static char stamp[kUtcTimeLength];
    const std::int64_t ms = unix_time_ms();
    // Floors to the second also before 1970: ms -1 gives second -1 and milli 999, where plain
    // division would give second 0 and milli -1.
    const std::int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != stamp_second) {
        stamp_second = second;
        format_utc_time(ms, stamp);
    }
    const auto milli = static_cast<int>(ms - second * 1000);
    // Positions 20 to 22 of the formatted stamp hold the milliseconds, rewritten each event so the
    // cached calendar part serves the whole second.
    stamp[20] = static_cast<char>('0' + milli / 100);
    stamp[21] = static_cast<char>('0' + milli / 10 % 10);
    stamp[22] = static_cast<char>('0' + milli % 10);
    record.line.assign(stamp, kUtcTimeLength);
    record.line += ' ';
    return record.line;
}

void note_failure() {
    if (record.write_failed) return;
    record.write_failed = true;
    record.write_failure = record_file_failure();
}

void end_event(bool sync_now = false) {
    record.line += '\n';
    // A failed write drops the event, keeps the first reason and tries no sync.
    if (!write_record_file(record.file, record.line.data(), record.line.size())) {
        note_failure();
        return;
    }
    const std::int64_t now = monotonic_us();
    // Example: last sync at 1,000,000 us, an event at 1,200,000 us is not synced, one at 1,250,000
    // us is.
    if (sync_now || now - record.synced_at >= kSyncIntervalUs) {
        record.synced_at = now;
        if (!sync_record_file(record.file)) note_failure();
    }
}

void append_ms(std::string& out, std::int64_t elapsed_us) {
    // Truncates to tenths of a millisecond: 36,049 us gives tenths 360, written "36.0 ms".
    const std::int64_t tenths = elapsed_us / 100;
    out += std::to_string(tenths / 10);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
    out += " ms";
}

void append_where(std::string& out) {
    // Job lines are numbered from 1, so job_line 0, as record_send receives for commands, names
    // the command text instead.
    if (record.job_line > 0) {
        out += "at line ";
        out += std::to_string(record.job_line);
    } else {
        out += "at command ";
        append_quoted(out, record.sent);
    }
}

// Whether the end line says where in the job the end came.
enum class EndWhere { Omitted, Named };

void write_end(const char* how, EndWhere where) {
    // Only the first end is written; once ended, every later end call does nothing.
    if (!active() || record.ended) return;
    record.ended = true;
    note_end_signal_in(kNoRecordFile);
    std::string& line = begin_event();
    line += "end ";
    line += how;
    if (where == EndWhere::Named) {
        line += ' ';
        append_where(line);
    }
    end_event(true);
}

// At exit: the one report of a record that could not be written in full.
void finish_record() {
    if (!active()) return;
    note_end_signal_in(kNoRecordFile);
    // Synced before closing, so events since the last interval sync are flushed out.
    sync_record_file(record.file);
    close_record_file(record.file);
    record.file = kNoRecordFile;
    if (record.write_failed) report_record_write_failure(record.name, record.write_failure);
}

}  // namespace

std::string quoted_record_text(const std::string& text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

void open_run_record(const std::string& job_name, std::int64_t job_size,
                     const std::string& port_options, std::int32_t factor_x, std::int32_t factor_y,
                     std::int32_t factor_z) {
    const char* name = std::getenv("CNCSEND_LOG");
    if (name == nullptr || *name == '\0') return;
    record.file = open_record_file(name);
    if (record.file == kNoRecordFile) fail_record_not_open(name, record_file_failure());
    record.name = name;
    // Registered only once a record is open, so finish_record syncs, closes and reports at exit.
    std::atexit(finish_record);
    note_end_signal_in(record.file);

    const SerialOpenFailure port = describe_serial_open_failure(port_options);
    std::string& line = begin_event();
    line += "start program ";
    append_quoted(line, process_ops().executable_path());
    line += " job ";
    append_quoted(line, job_name);
    line += ' ';
    // A negative job size is recorded as 0.
    line += std::to_string(job_size < 0 ? 0 : job_size);
    line += " bytes port " + port.port + " device ";
    append_quoted(line, port.device);
    line += " factors " + std::to_string(factor_x) + ',' + std::to_string(factor_y) + ',' +
            std::to_string(factor_z);
    end_event(true);
}

void record_answers(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t speed) {
    if (!active()) return;
    std::string& line = begin_event();
    line += "answers x " + std::to_string(x) + " y " + std::to_string(y) + " z " +
            std::to_string(z) + " speed " + std::to_string(speed);
    end_event();
}

// Writes nothing itself: record_reply reads these fields to form the exchange line, so a send with
// no reply leaves no line.
void record_send(std::int64_t job_line, const std::string& text) {
    if (!active()) return;
    record.job_line = job_line;
    record.sent = text;
    record.sent_at = monotonic_us();
}

void record_reply(const std::string& reply) {
    if (!active()) return;
    record.replied_at = monotonic_us();
    record.reply = reply;
    std::string& line = begin_event();
    if (record.job_line > 0) {
        line += "line ";
        line += std::to_string(record.job_line);
        line += ' ';
    } else {
        line += "command ";
    }
    append_quoted(line, record.sent);
    line += " reply ";
    append_quoted(line, reply);
    line += ' ';
    // Elapsed time from send to reply, e.g. 36,000 us gives "36.0 ms".
    append_ms(line, record.replied_at - record.sent_at);
    end_event();
}

void record_pause_end() {
    if (!active()) return;
    std::string& line = begin_event();
    line += "pause ";
    append_where(line);
    line += " reply ";
    append_quoted(line, record.reply);
    line += " enter after ";
    // Measures from the reply that caused the pause to the operator's Enter.
    append_ms(line, monotonic_us() - record.replied_at);
    end_event(true);
}

void record_end_normal() {
    write_end("normal", EndWhere::Omitted);
}

void record_end_escape() {
    write_end("escape", EndWhere::Named);
}

void record_end_lost() {
    write_end("lost line", EndWhere::Named);
}

void record_end_message(const std::string& text) {
    if (!active() || record.ended) return;
    // Checked here too, so a second end builds no quoted text before write_end would drop it.
    write_end(("message " + quoted_record_text(text)).c_str(), EndWhere::Omitted);
}

}  // namespace cncsend
