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
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::peer_text(c.text), c.shown);
    }
}
