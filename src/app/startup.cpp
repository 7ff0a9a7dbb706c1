/*
 * Sets up and tears down the program's shared I/O state and keeps its command line. io_startup and
 * io_shutdown are counted, so only the first start resets the state and only the shutdown that
 * balances it closes channels and releases state. set_program_args must run before command_tail
 * reads the arguments; with a negative index command_tail joins arguments 1 onward with single
 * blanks, otherwise it gives one argument or an empty string.
 */
#include "app/startup.hpp"

#include <clocale>
#include <cstdlib>

#include "channels/channel.hpp"
#include "channels/input_source.hpp"
#include "channels/open_channel.hpp"
#include "channels/read_channel.hpp"
#include "console/console_screen.hpp"
#include "console/line_input.hpp"
#include "console/print_format.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"

namespace cncsend {

namespace {
std::int32_t start_count = 0;
}

void io_startup() {
    // Later calls only raise the count, so nested starts leave the state already prepared
    // untouched.
    if (++start_count != 1) return;
    io_state() = IoState{};
    prepare_floating_point();
    std::setlocale(LC_CTYPE, "");
    // Reading bytes from the console before any prompt still reads keys.
    set_console_read_installer(install_console_read);
}

void io_shutdown() {
    // Only the call that brings the count back to 0 tears down; earlier ones just count down.
    if (--start_count != 0) return;
    close_all_channels();
    release_input_source();
    release_error_state();
    release_print_format_state();
    release_console_state();
}

std::int32_t io_start_count() {
    return start_count;
}

void set_program_args(std::int32_t count, char** vector) {
    io_state().argument_count = count;
    io_state().argument_vector = vector;
}

std::string command_tail(std::int32_t index) {
    const IoState& state = io_state();
    const std::int32_t count = state.argument_count;
    if (index < 0) {
        std::string tail;
        for (std::int32_t i = 1; i < count; ++i) {
            if (i > 1) tail += ' ';
            // Arguments "my" and "job.nc" give the tail "my job.nc"; with no arguments after the
            // program name the tail is empty.
            tail += state.argument_vector[i];
        }
        return tail;
    }
    // An index at or past the count, or arguments never set, gives an empty string.
    if (index < count && state.argument_vector) return state.argument_vector[index];
    return {};
}

std::string exe_directory() {
    return folder_of(process_ops().executable_path());
}

void end_program(int exit_code) {
    std::exit(exit_code);
}

}  // namespace cncsend
