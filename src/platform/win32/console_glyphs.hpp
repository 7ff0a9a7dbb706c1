#pragma once
// The character a console cell shows for each byte of the program's texts.

#include <windows.h>

namespace cncsend {

// 256 characters, one per byte: the control bytes (0x00 to 0x1F and 0x7F)
// as the PC's character ROM draws them, every other byte as the console's
// output code page reads it.
const WCHAR* console_glyphs();

}  // namespace cncsend
