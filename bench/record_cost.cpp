// The run record's own cost per exchange: record_send and record_reply of
// a 30-byte job line to a record file, against a bare write(2) of a line
// of the same length to another file in the same run, which is the least
// a record written event by event can cost.
//
//   bench_record_cost [directory] [lines]
//
// The files are written to the directory (default: the system's temporary
// directory) and removed afterwards. A write that fails, or a record that
// does not hold one event per exchange, ends the run with exit code 1 and
// no figure.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/run_record.hpp"
#include "cpu_seconds.hpp"

using namespace cncsend;

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "bench_record_cost: %s; no figure\n", what.c_str());
    return 1;
}

std::string system_reason() {
    return std::strerror(errno);
}

// The bench's files go, whichever way the run ends.
struct RemovedAtEnd {
    std::filesystem::path first, second;
    ~RemovedAtEnd() {
        std::error_code ignored;
        std::filesystem::remove(first, ignored);
        std::filesystem::remove(second, ignored);
    }
};

long events_in(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return static_cast<long>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    const long lines = argc > 2 ? std::atol(argv[2]) : 200'000;
    const std::string job_line = "G01 X123.456 Y78.901 Z-1.5 F30";
    const std::string record_path = (folder / "bench-record.log").string();
    const std::string bare_path = (folder / "bench-bare.log").string();
    const RemovedAtEnd removed{record_path, bare_path};
    if (lines <= 0) return fail("the number of lines must be above 0");

    const std::string bare_line =
        "2026-12-11T15:39:35.905Z line 123456 \"" + job_line + "\" reply \"0\" 36.0 ms\n";
    const int bare = ::open(bare_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
    if (bare < 0) return fail("cannot open " + bare_path + ": " + system_reason());
    double started = cpu_seconds();
    for (long i = 0; i < lines; ++i) {
        const auto written = ::write(bare, bare_line.data(), bare_line.size());
        if (written != static_cast<ssize_t>(bare_line.size())) {
            return fail("writing " + bare_path +
                        " failed: " + (written < 0 ? system_reason() : "a short write"));
        }
    }
    const double bare_us = (cpu_seconds() - started) / lines * 1e6;
    if (::close(bare) != 0) return fail("closing " + bare_path + ": " + system_reason());

    std::filesystem::remove(record_path);
    setenv("CNCSEND_LOG", record_path.c_str(), 1);
    open_run_record("job.nc", 0, "com1:9600,n,8,1,RS,DS0,CS0,CD0", 1, 1, 1);
    started = cpu_seconds();
    for (long i = 1; i <= lines; ++i) {
        record_send(i, job_line);
        record_reply("0");
    }
    const double record_us = (cpu_seconds() - started) / lines * 1e6;
    // The start event and one event per exchange; a write that failed
    // leaves fewer (the record itself reports it only at exit).
    const long events = events_in(record_path);
    if (events != lines + 1) {
        return fail(record_path + " holds " + std::to_string(events) + " events, not " +
                    std::to_string(lines + 1));
    }

    std::printf(
        "%ld exchanges: record %.2f us CPU each, bare write(2) of the line %.2f us, "
        "ratio %.2f\n",
        lines, record_us, bare_us, record_us / bare_us);
}
