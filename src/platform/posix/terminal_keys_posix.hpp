#pragma once
// What the other posix backends need of the terminal's key input.

#include <cstddef>

namespace cncsend {

// Keeps bytes that another reader of the terminal took from its input (the
// screen's cursor-position query) for the key decoder, in their order.
void keep_typed_ahead(const char* bytes, std::size_t count);

}  // namespace cncsend
