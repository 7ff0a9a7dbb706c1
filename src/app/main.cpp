/*
 * Starts the I/O state, registers its shutdown at exit, then answers help or version, else runs
 * the job.
 */
#include <cstdlib>

#include "app/help_and_version.hpp"
#include "app/run_job.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
    cncsend::io_startup();
    std::atexit(cncsend::io_shutdown);
    cncsend::set_program_args(argc, argv);
    if (cncsend::answer_help_or_version()) cncsend::end_program(0);
    cncsend::run_job();
}
