#pragma once
// What the other posix backends need of the terminal screen.

namespace cncsend {

// The terminal may show something else now (the program was suspended):
// draw every cell afresh. Safe in a signal handler.
void forget_screen_contents();

}  // namespace cncsend
