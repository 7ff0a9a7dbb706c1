#include "platform/code_page_437.hpp"
#include "platform/win32/console_glyphs.hpp"

namespace cncsend {

namespace {

// Writing a byte with the narrow console calls leaves its look to the
// console: a real one draws a control byte as its ROM glyph, Wine's passes
// it to the terminal, where an ESC starts a sequence that swallows the text
// after it. So cells go out as characters, each byte made the character a
// real console shows for it. The high bytes follow the console's code page
// (a German console may run 850, and typed keys arrive in it); code page
// 437 stands in where that page has no single-byte character for one.
WCHAR glyph_of(unsigned char byte, UINT code_page) {
    if (byte < 0x80) return static_cast<WCHAR>(cp437_to_unicode(byte));
    const char narrow = static_cast<char>(byte);
    WCHAR wide = 0;
    if (code_page != CP_UTF8 &&
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1) == 1)
        return wide;
    return static_cast<WCHAR>(cp437_to_unicode(byte));
}

}  // namespace

const WCHAR* console_glyphs() {
    static WCHAR table[256];
    static bool made = false;
    if (!made) {
        UINT code_page = GetConsoleOutputCP();
        if (code_page == 0) code_page = GetOEMCP();
        for (int byte = 0; byte < 256; ++byte)
            table[byte] = glyph_of(static_cast<unsigned char>(byte), code_page);
        made = true;
    }
    return table;
}

}  // namespace cncsend
