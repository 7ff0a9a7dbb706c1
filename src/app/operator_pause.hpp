#pragma once
// The pause in which the program waits for the operator's Enter.

namespace cncsend {

// Shows "? " and waits for Enter; what was typed before it is dropped.
// With standard input redirected, one line of it is taken.
void wait_for_enter();

}  // namespace cncsend
