/*
 * Builds random terminal key input and checks the terminal key decoder against it.
 * terminal_key_tables supplies real sequences with the codes they must give,
 * random_unknown_sequence makes well-formed sequences that must give nothing, and
 * random_key_stream mixes these with typed bytes and lone ESCs and marks pauses. check_key_stream
 * decodes each item alone on a fresh decoder, then decodes the whole stream through one decoder in
 * random pieces, flushing at each pause, and compares the two results as text. key_codes_text is
 * the common form both sides are compared in. Every random choice goes through the caller's
 * Choose, so the same answers from Choose reproduce a run exactly.
 */
#include "support/key_streams.hpp"

#include <cstdio>

#include "console/keyboard.hpp"
#include "platform/terminal_key_decoder.hpp"

namespace cncsend::test {

// One token per event, joined by single blanks; an empty event list gives an empty string.
std::string key_codes_text(const std::vector<KeyEvent>& events) {
    std::string text;
    for (const KeyEvent& event : events) {
        // Codes above 255 carry the extended key in their second byte only, so 0x3B00 gives "x3B"
        // and any low byte is dropped.
        const std::int32_t code = translate_key(event);
        // Sixteen bytes hold the longest token, a negative decimal such as "-2147483648" with its
        // terminator.
        char item[16];
        // The tests run in this order because 27 also lies below 32; checking ESC first keeps it
        // from being written as "27".
        if (code == kNoKey)
            std::snprintf(item, sizeof item, "none");
        else if (code > 255)
            std::snprintf(item, sizeof item, "x%02X", (code >> 8) & 0xFF);
        else if (code == 27)
            std::snprintf(item, sizeof item, "ESC");
        else if (code == 32)
            std::snprintf(item, sizeof item, "SP");
        else if (code < 32 || code > 126)
            std::snprintf(item, sizeof item, "%d", code);
        else
            std::snprintf(item, sizeof item, "%c", static_cast<char>(code));
        // Only a separator between tokens, so one event gives no leading blank and several match
        // table codes such as "ESC x4B".
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

// Built once on first call as a function-local static and returned by reference, so the tables and
// the pointers into them stay valid for the whole run.
const std::vector<TerminalKeys>& terminal_key_tables() {
    // Codes "": a key of the terminal that the console does not have.
    // "\033a" is ESC and a (Alt+a where Alt is an ESC before the key).
    static const std::vector<TerminalKeys> tables = {
        {"xterm", {{"\x1b[A", "x48"},       {"\x1b[B", "x50"},        {"\x1b[C", "x4D"},
                   {"\x1b[D", "x4B"},       {"\x1b[H", "x47"},        {"\x1b[F", "x4F"},
                   {"\x1bOA", "x48"},       {"\x1bOD", "x4B"},        {"\x1bOH", "x47"},
                   {"\x1bOF", "x4F"},       {"\x1b[2~", "x52"},       {"\x1b[3~", "x53"},
                   {"\x1b[5~", "x49"},      {"\x1b[6~", "x51"},       {"\x1bOP", "x3B"},
                   {"\x1bOQ", "x3C"},       {"\x1bOR", "x3D"},        {"\x1bOS", "x3E"},
                   {"\x1b[15~", "x3F"},     {"\x1b[17~", "x40"},      {"\x1b[21~", "x44"},
                   {"\x1b[23~", "x85"},     {"\x1b[24~", "x86"},      {"\x1b[1;2A", "x48"},
                   {"\x1b[1;5D", "x73"},    {"\x1b[1;3D", "x9B"},     {"\x1b[1;5H", "x77"},
                   {"\x1b[3;5~", "x93"},    {"\x1b[1;2P", "x54"},     {"\x1b[1;5R", "x60"},
                   {"\x1b[15;5~", "x62"},   {"\x1b[24;2~", "x88"},    {"\x1b[Z", "x0F"},
                   {"\x1b[E", "x4C"},       {"\x1bOE", "x4C"},        {"\x1bOM", "13"},
                   {"\x1b[29~", ""},        {"\x1b[27;3;97~", "x1E"}, {"\x1b[27;5;97~", "1"},
                   {"\x1b[27;5;13~", "10"}, {"\x1b[97;3u", "x1E"},    {"\x1b[I", ""},
                   {"\x1b[O", ""}}},
        {"urxvt",
         {{"\x1b[a", "x48"},         {"\x1b[d", "x4B"},         {"\x1bOa", "x8D"},
          {"\x1bOd", "x73"},         {"\x1b[7~", "x47"},        {"\x1b[8~", "x4F"},
          {"\x1b[7$", "x47"},        {"\x1b[7^", "x77"},        {"\x1b[7@", "x77"},
          {"\x1b[3$", "x53"},        {"\x1b[3^", "x93"},        {"\x1b[5^", "x84"},
          {"\x1b[11~", "x3B"},       {"\x1b[14~", "x3E"},       {"\x1b[23$", "x87"},
          {"\x1b[11^", "x5E"},       {"\x1b[25~", ""},          {"\x1b[34~", ""},
          {"\x1b[29~", ""},          {"\x1b\x1b[D", "ESC x4B"}, {"\x1b\x1b[11~", "ESC x3B"},
          {"\x1b\x1bOA", "ESC x48"}, {"\033a", "ESC a"},        {"\x1b\r", "ESC 13"},
          {"\x1bOp", "0"},           {"\x1bOk", "+"},           {"\x1bOM", "13"}}},
        {"st",
         {{"\x1b[H", "x47"},
          {"\x1b[4~", "x4F"},
          {"\x1b[4h", "x52"},
          {"\x1b[P", "x53"},
          {"\x1b[2J", "x47"},
          {"\x1b[K", "x4F"},
          {"\x1b[2K", "x53"},
          {"\x1b[J", "x75"},
          {"\x1b[M", "x93"},
          {"\x1b[L", "x92"},
          {"\x1b[4l", "x52"},
          {"\x1b[1~", "x47"},
          {"\x1b[1;2P", "x54"},
          {"\x1b[1;5P", "x5E"},
          {"\x1b[1;3D", "x9B"},
          {"\0331", "ESC 1"},
          {"\033a", "ESC a"}}},
        {"PuTTY",
         {{"\x1b[1~", "x47"},
          {"\x1b[4~", "x4F"},
          {"\x1b[11~", "x3B"},
          {"\x1b[12~", "x3C"},
          {"\x1b[23~", "x85"},
          {"\x1b[25~", ""},
          {"\x1b[26~", ""},
          {"\x1b[34~", ""},
          {"\x1bOA", "x48"},
          {"\x1b[G", "x4C"},
          {"\x1b[[A", "x3B"},
          {"\x1b\x1b[D", "ESC x4B"},
          {"\033a", "ESC a"},
          {"\x1b\r", "ESC 13"},
          {"\x1b\x7f", "ESC 8"}}},
        {"Linux console",
         {{"\x1b[[A", "x3B"},
          {"\x1b[[E", "x3F"},
          {"\x1b[17~", "x40"},
          {"\x1b[24~", "x86"},
          {"\x1b[25~", ""},
          {"\x1b[26~", ""},
          {"\x1b[34~", ""},
          {"\x1b[1~", "x47"},
          {"\x1b[4~", "x4F"},
          {"\x1b[G", "x4C"},
          {"\033a", "ESC a"},
          {"\0330", "ESC 0"}}},
        {"VT220",
         {{"\x1b[1~", "x47"},
          {"\x1b[2~", "x52"},
          {"\x1b[3~", "x53"},
          {"\x1b[4~", "x4F"},
          {"\x1b[5~", "x49"},
          {"\x1b[6~", "x51"},
          {"\x1bOP", "x3B"},
          {"\x1bOS", "x3E"},
          {"\x1b[17~", "x40"},
          {"\x1b[26~", ""},
          {"\x1b[28~", ""},
          {"\x1b[29~", ""},
          {"\x1b[31~", ""},
          {"\x1b[34~", ""},
          {"\x1bOl", ","},
          {"\x1bOn", "."},
          {"\x1bOm", "-"}}},
        {"tmux",
         {{"\x1b[1~", "x47"},
          {"\x1b[4~", "x4F"},
          {"\x1bOA", "x48"},
          {"\x1b[1;2A", "x48"},
          {"\x1b[1;3D", "x9B"},
          {"\x1b[Z", "x0F"},
          {"\x1b[29~", ""},
          {"\x1b[97;5u", "1"},
          {"\033a", "ESC a"},
          {"\x1b\r", "ESC 13"}}},
        {"GNU screen",
         {{"\x1b[A", "x48"},
          {"\x1bOB", "x50"},
          {"\x1b[1~", "x47"},
          {"\x1b[4~", "x4F"},
          {"\x1bOP", "x3B"},
          {"\x1b[15~", "x3F"},
          {"\x1b[29~", ""},
          {"\033a", "ESC a"}}},
        {"VTE, konsole, kitty",
         {{"\x1bOH", "x47"},
          {"\x1bOF", "x4F"},
          {"\x1b[E", "x4C"},
          {"\x1b[1;5H", "x77"},
          {"\x1b[1;2P", "x54"},
          {"\x1b[1;3D", "x9B"},
          {"\033a", "ESC a"},
          {"\x1b[27u", "ESC"},
          {"\x1b[97;5u", "1"},
          {"\x1b[13;2u", "13"},
          {"\x1b[13~", "x3D"},
          {"\x1b[57399u", "0"},
          {"\x1b[57441u", ""},
          {"\x1b[97;1:3u", ""}}},
    };
    return tables;
}

namespace {

// A byte string typed directly, not a key sequence, with the codes it must give.
struct Typed {
    const char* bytes;
    const char* codes;
    int mode;  // 0 any terminal, 1 UTF-8 only, 2 not UTF-8 only
};

// The two-byte entry and the single high-byte entry both give 132; random_key_stream keeps only
// the one that fits the terminal's encoding.
const Typed kTyped[] = {
    {"a", "a", 0},   {"Z", "Z", 0},    {"1", "1", 0},          {" ", "SP", 0},
    {"~", "~", 0},   {"[", "[", 0},    {"O", "O", 0},          {"\r", "13", 0},
    {"\n", "10", 0}, {"\x7f", "8", 0}, {"\t", "9", 0},         {"\x01", "1", 0},
    {";", ";", 0},   {"P", "P", 0},    {"\xc3\xa4", "132", 1}, {"\x84", "132", 2},
};

// Draws one character of a NUL-terminated set; the set must not be empty because Choose needs a
// bound of at least 1. A character listed twice is drawn twice as often.
std::string pick(const Choose& choose, const char* set) {
    std::size_t n = 0;
    while (set[n] != 0) ++n;
    return std::string(1, set[choose(static_cast<std::uint32_t>(n))]);
}

// Parameter bytes: digits, ';' and ':'.
std::string parameters(const Choose& choose, std::uint32_t most) {
    std::string text;
    // Between 0 and `most` bytes inclusive, so the parameters may be empty.
    const std::uint32_t length = choose(most + 1);
    // Digits 0 to 5 and ';' appear twice in the set, so they come up twice as often as the other
    // bytes.
    for (std::uint32_t i = 0; i < length; ++i) text += pick(choose, "0123456789012345;;:");
    return text;
}

// Final bytes no key has, after parameters of digits, ';' and ':'.
constexpr char kUnusedCsiFinals[] = "INOTUVWXY\\]_`efgijkmnopqrstvwxyz{|}";
// SS3 finals that random_unknown_sequence uses after "\x1bO".
constexpr char kUnusedSs3Finals[] = "@GIJKLNOTUVWYZ[\\]^_`efghiz{|}~";

}  // namespace

// choose(9) picks one of nine families; each result must decode to no key, and check_key_stream
// reports any codes it gives.
std::string random_unknown_sequence(const Choose& choose) {
    switch (choose(9)) {
        case 0:  // private parameters: the terminal's reports
            // The final byte is 0x40 plus 0 to 62, so it runs from '@' to '~' and never reaches
            // 0x7F.
            return "\x1b[" + pick(choose, "<=>?") + parameters(choose, 8) +
                   std::string(choose(2), '$') + static_cast<char>(0x40 + choose(0x3F));
        case 1: {  // intermediate bytes (rxvt's '$' after a number is a key)
            const std::string params = parameters(choose, 6);
            // True only for a non-empty run of digits; an empty string must not count as a number.
            bool number = !params.empty();
            for (char c : params) number = number && c >= '0' && c <= '9';
            std::string first = std::string(1, static_cast<char>(0x20 + choose(0x10)));
            // An all-digit parameter followed by '$' is an rxvt key (the urxvt table has
            // "\x1b[7$"), so '!' takes its place to keep the sequence unknown.
            if (number && first == "$") first = "!";
            std::string text = "\x1b[" + params + first;
            // A second intermediate byte, 0x20 to 0x2F, one time in two.
            if (choose(2)) text += static_cast<char>(0x20 + choose(0x10));
            return text + static_cast<char>(0x40 + choose(0x3F));
        }
        case 2:  // a final byte no key uses
            return "\x1b[" + parameters(choose, 8) + pick(choose, kUnusedCsiFinals);
        case 3: {  // numbers without a key: F13-F20, Help, Do, Menu, ...
            // Nineteen entries to match the bound of choose(19) below; adding one means raising
            // that bound too.
            static const char* const kNumbers[] = {"0",  "9",  "10", "16",  "22", "25", "26",
                                                   "27", "28", "29", "30",  "31", "32", "33",
                                                   "34", "35", "99", "200", "201"};
            std::string text = std::string("\x1b[") + kNumbers[choose(19)];
            // One time in two a modifier field from 1 to 16 follows, as in "\x1b[29;5~".
            if (choose(2)) text += ";" + std::to_string(1 + choose(16));
            return text + "~";
        }
        case 4:  // three fields before a key's final
            // Two fields of 0 to 19 after the leading 1, e.g. "\x1b[1;5;3A".
            return "\x1b[1;" + std::to_string(choose(20)) + ";" + std::to_string(choose(20)) +
                   pick(choose, "ABCDEFGHPQRSZ");
        case 5: {  // far longer than any key
            std::string text = "\x1b[";
            // Between 36 and 75 parameter bytes plus ";;;;", so the whole sequence is 42 to 81
            // bytes long.
            const std::uint32_t length = 36 + choose(40);
            for (std::uint32_t i = 0; i < length; ++i) text += pick(choose, "0123456789;");
            return text + ";;;;" + pick(choose, "ABCDHPu~");
        }
        case 6:  // modifiers no keyboard has
            // Modifier 0 or 300, values outside the range keyboards send.
            return "\x1b[1;" + std::string(choose(2) ? "0" : "300") + pick(choose, "ABCDHFP");
        case 7:  // SS3 with a final no key uses
            // One time in three a '5' goes before the final.
            return "\x1bO" + std::string(choose(3) == 0 ? "5" : "") +
                   pick(choose, kUnusedSs3Finals);
        default: {  // kitty: keys the console lacks, released keys
            // Six entries to match choose(6).
            static const char* const kKitty[] = {"\x1b[57376u", "\x1b[57441;2u", "\x1b[97;1:3u",
                                                 "\x1b[1;1:3A", "\x1b[57358u",   "\x1b[0u"};
            return kKitty[choose(6)];
        }
    }
}

// choose(10) sets the mix: 0 to 3 a known key (four in ten), 4 and 5 an unknown sequence, 6 and 7
// a typed byte, 8 and 9 a lone ESC.
std::vector<KeyStreamItem> random_key_stream(const Choose& choose, std::size_t items, bool utf8) {
    const std::vector<TerminalKeys>& tables = terminal_key_tables();
    std::vector<KeyStreamItem> stream;
    while (stream.size() < items) {
        KeyStreamItem item{};
        const std::uint32_t kind = choose(10);
        if (kind < 4) {
            // The terminal is drawn first and then a key from its table, so each terminal is
            // equally likely however long its table is.
            const TerminalKeys& table = tables[choose(static_cast<std::uint32_t>(tables.size()))];
            const TerminalKey& key =
                table.keys[choose(static_cast<std::uint32_t>(table.keys.size()))];
            item = KeyStreamItem{KeyStreamItem::Known, key.bytes, key.codes, false};
        } else if (kind < 6) {
            item =
                KeyStreamItem{KeyStreamItem::Unknown, random_unknown_sequence(choose), "", false};
        } else if (kind < 8) {
            const Typed& typed = kTyped[choose(sizeof kTyped / sizeof kTyped[0])];
            // An entry for the other encoding is dropped and the loop draws a fresh kind, so the
            // stream still ends up with exactly `items` items.
            if (typed.mode == (utf8 ? 2 : 1)) continue;
            item = KeyStreamItem{KeyStreamItem::Typed, typed.bytes, typed.codes, false};
        } else {
            item = KeyStreamItem{KeyStreamItem::LoneEscape, "\x1b", "ESC", false};
        }
        // About one item in four is followed by a pause.
        item.pause_after = choose(4) == 0;
        stream.push_back(item);
    }
    // Joined without a pause, a lone ESC followed by bytes starting with '[' or 'O' would read as
    // the start of a sequence, so a pause is forced between them to keep each item's own result
    // valid.
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
        const char next = stream[i + 1].bytes[0];
        if (stream[i].kind == KeyStreamItem::LoneEscape && (next == '[' || next == 'O'))
            stream[i].pause_after = true;
    }
    return stream;
}

namespace {

// Printable form for failure messages: ESC as "ESC", other control bytes and bytes from 0x7F as
// hex, so 0x0D gives "<0D>".
std::string shown(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            text += "ESC";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Each item in brackets, with " pause " after those followed by a pause.
std::string shown(const std::vector<KeyStreamItem>& stream) {
    std::string text;
    for (const KeyStreamItem& item : stream) {
        // Appended piece by piece: GCC 12 takes "[" + ... + "]" for an
        // overlapping copy (-Wrestrict) in optimised MinGW builds.
        text += '[';
        text += shown(item.bytes);
        text += ']';
        if (item.pause_after) text += " pause ";
    }
    return text;
}

// Hands the string's bytes to the decoder as unsigned char.
void feed(TerminalKeyDecoder& decoder, const std::string& bytes, std::vector<KeyEvent>& out) {
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), out);
}

}  // namespace

std::string check_key_stream(const std::vector<KeyStreamItem>& stream, const Choose& choose,
                             bool utf8) {
    std::string expected;
    for (const KeyStreamItem& item : stream) {
        // A fresh decoder per item keeps earlier bytes from affecting it; the flush then decides
        // any held ESC or unfinished bytes as a pause would.
        TerminalKeyDecoder alone = make_terminal_key_decoder(utf8);
        std::vector<KeyEvent> events;
        feed(alone, item.bytes, events);
        flush_terminal_decoder(alone, events);
        const std::string codes = key_codes_text(events);
        // The checks for lone ESCs and unknown sequences come first to give a clearer message; the
        // general check also covers known keys whose codes are "", which must give nothing.
        if (item.kind == KeyStreamItem::LoneEscape && codes != "ESC")
            return "a lone ESC gave " + codes;
        if (item.kind == KeyStreamItem::Unknown && !codes.empty())
            return shown(item.bytes) + ", no key, gave " + codes;
        if (codes != item.codes)
            return shown(item.bytes) + " gave '" + codes + "', not '" + item.codes + "'";
        // Only non-empty codes join, with single blanks, the same separator key_codes_text uses,
        // so the two strings can be compared directly.
        if (!codes.empty()) expected += (expected.empty() ? "" : " ") + codes;
    }

    // The stream, each stretch between pauses cut into reads at random.
    TerminalKeyDecoder decoder = make_terminal_key_decoder(utf8);
    std::vector<KeyEvent> events;
    std::string stretch;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        stretch += stream[i].bytes;
        // Bytes build up until an item with a pause or the last item, so the final stretch is
        // always fed and flushed even without a pause.
        if (!stream[i].pause_after && i + 1 < stream.size()) continue;
        std::size_t at = 0;
        while (at < stretch.size()) {
            // Each piece is 1 to the rest of the stretch, so every pass moves forward and ends
            // exactly at the end: with 5 bytes left, choose(5) gives 0 to 4 and the piece is 1 to
            // 5.
            const std::size_t piece = 1 + choose(static_cast<std::uint32_t>(stretch.size() - at));
            feed(decoder, stretch.substr(at, piece), events);
            at += piece;
        }
        // Stands for the pause past the ESC deadline, so the decoder must settle anything it holds
        // before the next stretch.
        flush_terminal_decoder(decoder, events);
        stretch.clear();
    }
    const std::string codes = key_codes_text(events);
    if (codes != expected)
        return "the stream " + shown(stream) + "\n gave     '" + codes + "'\n expected '" +
               expected + "'";
    // An empty string means the decoder agreed with the oracle.
    return "";
}

}  // namespace cncsend::test
