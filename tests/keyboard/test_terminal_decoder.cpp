#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/keyboard.hpp"
#include "platform/terminal_key_decoder.hpp"
#include "scripted_keys.hpp"

namespace cncsend {
namespace {

// The key codes the decoded events give, as poll_key would hand them over,
// one code per key: "ESC" for 27, "x3B" for the extended key 3B.
std::string codes_of(const std::vector<KeyEvent>& events) {
    std::string text;
    for (const KeyEvent& event : events) {
        const std::int32_t code = translate_key(event);
        char item[16];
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
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

// Feeds the reads one after another, then lets the input pause.
std::string decode(std::initializer_list<std::string> reads, bool utf8 = true) {
    TerminalKeyDecoder decoder = make_terminal_key_decoder(utf8);
    std::vector<KeyEvent> events;
    for (const std::string& bytes : reads)
        decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size(), events);
    flush_terminal_decoder(decoder, events);
    EXPECT_FALSE(terminal_decoder_pending(decoder));
    return codes_of(events);
}

struct DecodeCase {
    const char* bytes;
    const char* codes;
};

TEST(TerminalKeyDecoder, BytesAndSequencesGiveTheKeysOfTheConsole) {
    test::ScriptedKeyboard keyboard;  // US layout for translate_key
    const DecodeCase cases[] = {
        {"a1 Z~", "a 1 SP Z ~"},
        {"\r", "13"},
        {"\n", "10"},
        {"\x7f", "8"},
        {"\b", "8"},
        {"\t", "9"},
        {"\x01", "1"},
        {"\x1b", "ESC"},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", "x48 x50 x4D x4B"},
        {"\x1bOA\x1bOD", "x48 x4B"},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", "x47 x4F x47 x4F"},
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "x47 x4F x47 x4F"},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "x52 x53 x49 x51"},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", "x3B x3C x3D x3E"},
        {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", "x3B x3F x40 x44 x85 x86"},
        {"\x1b[[A\x1b[[E", "x3B x3F"},
        {"\x1b[1;2P\x1b[15;2~\x1b[24;5~\x1b[17;3~", "x54 x58 x8A x6D"},
        {"\x1b[1;5A\x1b[1;5D\x1b[3;5~\x1b[1;3C", "x8D x73 x93 x9D"},
        {"\x1b[Z", "x0F"},
        {"\x1bOM", "13"},
        {"\x1b[12;40R\x1b[?1;2c\x1b[200~\x1b[I", ""},  // reports of the terminal
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "132 148 129 225"},
        {"\xe2\x94\x80\xe2\x82\xac", "196"},  // box line; the euro sign has no byte
        {"\xc3(\xff\xc0\xaf", "("},           // broken UTF-8 is dropped
        {"\x1b\xc3\xa4", "ESC 132"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

// Each row is a byte string that a terminal or a multiplexer sent in one
// read for the keys named.
TEST(TerminalKeyDecoder, EscapeBeforeAnotherKeyIsNeverLost) {
    test::ScriptedKeyboard keyboard;
    const DecodeCase cases[] = {
        {"\x1b\r", "ESC 13"},  // tmux, screen: Escape, then Enter within their escape time
        {"\x1b ", "ESC SP"},
        {"\x1b"
         "85",
         "ESC 8 5"},
        {"\x1b"
         "a\x1b\x7f\x1b\xc3\xa4",
         "ESC a ESC 8 ESC 132"},  // Alt+letter has no use here
        {"\x1b\x1b", "ESC ESC"},
        {"\x1b\x1b\r", "ESC ESC 13"},
        {"\x1b\x1b\x1b[D", "ESC x9B"},
        {"\x1b[", "ESC ["},  // unfinished at the pause
        {"\x1bO", "ESC O"},
        {"\x1b[1;2", "ESC [ 1 ; 2"},
        {"\x1b[1\x03x", "ESC [ 1 3 x"},                        // a control byte breaks a sequence
        {"\x1b[x\x1b[5A\x1bOz", "ESC [ x ESC [ 5 A ESC O z"},  // no key of any terminal
        {"\x1b[1;99A", "ESC [ 1 ; 9 9 A"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

TEST(TerminalKeyDecoder, KeysOfUrxvtStAndTheApplicationKeypad) {
    test::ScriptedKeyboard keyboard;
    const DecodeCase cases[] = {
        {"\x1b\x1b[D\x1b\x1b[11~\x1b\x1bOA", "x9B x68 x98"},  // urxvt: Alt+Left, Alt+F1, Alt+Up
        {"\x1b[c\x1b[d\x1b[a\x1b[b", "x4D x4B x48 x50"},      // urxvt: Shift+arrows
        {"\x1b[7$\x1b[8$\x1b[3$", "x47 x4F x53"},             // urxvt: Shift+Home, End, Delete
        {"\x1bOd\x1b[7^", "x73 x77"},                         // urxvt: Ctrl+Left, Ctrl+Home
        {"\x1b[P", "x53"},                                    // st: Delete
        {"\x1b[2J\x1b[K\x1b[2K", "x47 x4F x53"},              // st: Shift+Home, End, Delete
        {"\x1b[4h\x1b[J\x1b[M", "x52 x75 x93"},               // st: Insert, Ctrl+End, Ctrl+Delete
        {"\x1bOm\x1bOk\x1bOj\x1bOo\x1bOM\x1bOX", "- + * / 13 ="},
        {"\x1bOp\x1bOq\x1bOt\x1bOu\x1bOy\x1bOn", "0 1 4 5 9 ."},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.bytes;
}

TEST(TerminalKeyDecoder, SequencesSplitAcrossReadsAndALoneEscape) {
    test::ScriptedKeyboard keyboard;
    EXPECT_EQ(decode({"\x1b", "[", "1;5", "A"}), "x8D");
    EXPECT_EQ(decode({"\x1b", "OP"}), "x3B");
    EXPECT_EQ(decode({"\xc3", "\xa4"}), "132");
    EXPECT_EQ(decode({"\x1b", "\x1b", "[", "D"}), "x9B");

    // A lone ESC stays pending until the pause; the next key is separate.
    TerminalKeyDecoder decoder = make_terminal_key_decoder(true);
    std::vector<KeyEvent> events;
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>("x\x1b"), 2, events);
    EXPECT_EQ(codes_of(events), "x");
    EXPECT_TRUE(terminal_decoder_pending(decoder));
    flush_terminal_decoder(decoder, events);
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>("1"), 1, events);
    EXPECT_EQ(codes_of(events), "x ESC 1");

    // Two ESCs and a pause are two Escapes, whatever comes after.
    events.clear();
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>("\x1b\x1b"), 2, events);
    EXPECT_EQ(codes_of(events), "");
    flush_terminal_decoder(decoder, events);
    decode_terminal_bytes(decoder, reinterpret_cast<const unsigned char*>("[D"), 2, events);
    EXPECT_EQ(codes_of(events), "ESC ESC [ D");
}

TEST(TerminalKeyDecoder, WithoutUtf8BytesAreCodePage437) {
    test::ScriptedKeyboard keyboard;
    EXPECT_EQ(decode({"\x84\x94"}, false), "132 148");
}

}  // namespace
}  // namespace cncsend
