/*
 * Fetches the standard input and output handles once, on the first call of either accessor, and
 * turns processed input on for a console input, so Ctrl+C goes to the control handler instead of
 * arriving as a key.
 */
#include "platform/win32/console_handles.hpp"

namespace cncsend {

namespace {

bool handles_acquired = false;
HANDLE input_handle = nullptr;
HANDLE output_handle = nullptr;

void acquire_handles() {
    if (handles_acquired) return;
    // Set before fetching, so a handle that comes back empty is not asked for again.
    handles_acquired = true;
    input_handle = GetStdHandle(STD_INPUT_HANDLE);
    output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (input_handle != nullptr && GetConsoleMode(input_handle, &mode))
        SetConsoleMode(input_handle, mode | ENABLE_PROCESSED_INPUT);
}

}  // namespace

HANDLE console_input_handle() {
    acquire_handles();
    return input_handle;
}

HANDLE console_output_handle() {
    acquire_handles();
    return output_handle;
}

}  // namespace cncsend
