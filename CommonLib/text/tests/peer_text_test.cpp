#include "CommonLib/text/peer_text.h"

#include <string>

#include <gtest/gtest.h>

TEST(PeerText, AShortTextIsShownWholeALongOneCutWithItsLength) {
    struct case_t {
        const char* name;
        std::string text;
        std::string shown;
    };
    const case_t cases[] = {
        {"empty", "", ""},
        {"a fingerprint", std::string(40, 'F'), std::string(40, 'F')},
        {"exactly the bound", std::string(64, 'B'), std::string(64, 'B')},
        {"one byte more", std::string(65, 'C'), std::string(64, 'C') + "... (65 bytes)"},
        // The cut falls inside the last "é": the character goes whole.
        {"two-byte characters",
         "x" + std::string(50, 'y') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z",
         "x" + std::string(50, 'y') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9... (66 bytes)"},
        // The bound counts the peer's bytes: 64 line feeds become 64 escapes, and the rest is cut.
        {"line feeds past the bound", std::string(70, '\n'),
         [] {
             std::string shown;
             for (int i = 0; i < 64; ++i) {
                 shown += "\\x0a";
             }
             return shown + "... (70 bytes)";
         }()},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::peer_text(c.text), c.shown);
    }
}

// Whatever could end a log line, break it or redraw it on a terminal is shown as data; the rest of
// UTF-8, the backslash included, as it came.
TEST(PeerText, EscapesEveryByteThatCouldEndBreakOrRedrawALine) {
    struct case_t {
        const char* name;
        std::string text;
        const char* shown;
        const char* lines;  // escaped_peer_lines: line feeds kept
    };
    const case_t cases[] = {
        {"a forged record", "X\nThe client LI4737a was authenticated",
         "X\\x0aThe client LI4737a was authenticated", "X\nThe client LI4737a was authenticated"},
        {"carriage return", "a\rb", "a\\x0db", "a\\x0db"},
        {"terminal escapes", "\x1b[2K\x1b[1A", "\\x1b[2K\\x1b[1A", "\\x1b[2K\\x1b[1A"},
        {"NUL and the other controls", std::string("\0\t\x1f\x7f", 4), "\\x00\\x09\\x1f\\x7f",
         "\\x00\\x09\\x1f\\x7f"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029", "a\\u2028b\\u2029"},
        {"C1 controls",
         "\xC2\x85\xC2\x9B"
         "1A",
         "\\u0085\\u009b1A", "\\u0085\\u009b1A"},
        {"bytes that are not UTF-8", "\x9B\xC3(\xE2\x80\xF0\x9F\x98\xC0\xAF\xED\xA0\x80",
         "\\x9b\\xc3(\\xe2\\x80\\xf0\\x9f\\x98\\xc0\\xaf\\xed\\xa0\\x80",
         "\\x9b\\xc3(\\xe2\\x80\\xf0\\x9f\\x98\\xc0\\xaf\\xed\\xa0\\x80"},
        {"UTF-8 and the backslash as they came", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 C:\\x0a",
         "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 C:\\x0a", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 C:\\x0a"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::peer_text(c.text), c.shown);
        EXPECT_EQ(util::escaped_peer_text(c.text), c.shown);
        EXPECT_EQ(util::escaped_peer_lines(c.text), c.lines);
    }
    // The 64-byte text of 56 line feeds stays one line.
    std::string many(8, 'x');
    many.insert(4, std::string(56, '\n'));
    EXPECT_EQ(util::peer_text(many).find('\n'), std::string::npos);
}
