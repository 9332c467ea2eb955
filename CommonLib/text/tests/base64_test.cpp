#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/base64.h"

TEST(Base64, EncodesTheRfc4648Vectors) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        const std::string plain = c.plain;
        EXPECT_EQ(util::base64_encode(plain), c.encoded);
        EXPECT_EQ(util::base64_encode(std::vector<char>(plain.begin(), plain.end())), c.encoded);
        EXPECT_EQ(util::base64_decode(std::string(c.encoded)), plain);
    }
    // Every byte value survives the round trip.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(util::base64_decode(util::base64_encode(all)), all);
}

TEST(Base64, BreaksLinesAfterEveryLineLengthCharacters) {
    struct Case {
        size_t bytes;
        size_t line_length;
        std::string expected;
    } cases[] = {
        {48, 64, std::string(64, 'A') + "\n"},
        {49, 64, std::string(64, 'A') + "\n" + "AA=="},
        {2, 2, "AA\nA=\n"},  // the fill counts as a character
        {3, 0, "AAAA"},
        {0, 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, lines of " + std::to_string(c.line_length));
        const std::vector<char> zeros(c.bytes, '\0');
        std::string text = "old";
        util::base64_encode(zeros.data(), zeros.size(), text, c.line_length, "\n");
        EXPECT_EQ(text, c.expected);

        std::vector<unsigned char> bytes{1, 2};
        util::base64_encode(zeros.data(), zeros.size(), bytes, c.line_length, "\n");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected);
        cnt::array_t<char, crypto::sec_allocator_t<char>> secure(3, 'x');
        util::base64_encode(zeros.data(), zeros.size(), secure, c.line_length, "\n");
        EXPECT_EQ(std::string(secure.begin(), secure.end()), c.expected);
    }
    std::vector<char> crlf;
    util::base64_encode("foobar", 6, crlf, 4, "\r\n");
    EXPECT_EQ(std::string(crlf.begin(), crlf.end()), "Zm9v\r\nYmFy\r\n");
}

TEST(Base64, DecodesLenientlyAndStopsAtTheFirstStrayCharacter) {
    struct Case {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"Zm9vYmFy", "foobar"},     {"Zm9v\r\nYmFy", "foobar"},
        {"Zm9vYmFy\n", "foobar"},   {"Zm9vYg", "foob"},
        {"Zm9vY", "foo"},           {"Zm9v=YmFy", "foo"},
        {"Zm9v YmFy", "foo"},       {"*", ""},
        {"Zm9vYh==", "foob"},  // unused low bits ignored
        {"Zm9vYmFy====", "foobar"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        EXPECT_EQ(util::base64_decode(text), c.decoded);

        std::vector<char> bytes{'x'};
        util::base64_decode(text, bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.decoded);
        EXPECT_GE(bytes.capacity(), text.size());  // reserved up front

        std::vector<unsigned char> unsigned_bytes{7};
        util::base64_decode(text.data(), text.size(), unsigned_bytes);
        EXPECT_EQ(std::string(unsigned_bytes.begin(), unsigned_bytes.end()), c.decoded);

        std::string out = "old";
        util::base64_decode(text.data(), text.size(), out);
        EXPECT_EQ(out, c.decoded);

        cnt::array_t<char, crypto::sec_allocator_t<char>> secure(5, 's');
        util::base64_decode(text.data(), text.size(), secure);
        EXPECT_EQ(std::string(secure.begin(), secure.end()), c.decoded);
    }
}

TEST(Base64, RecognisesTheAlphabetAndTrailingFill) {
    for (const char c : std::string("AZaz09+/")) {
        EXPECT_TRUE(util::is_base64_char(c)) << c;
    }
    for (const char c : std::string("=-_ \n*")) {
        EXPECT_FALSE(util::is_base64_char(c)) << c;
    }
    EXPECT_TRUE(util::is_base64("Zm9vYg=="));
    EXPECT_TRUE(util::is_base64(""));
    EXPECT_FALSE(util::is_base64("Zm9v=Yg"));
    EXPECT_FALSE(util::is_base64("=="));
    EXPECT_FALSE(util::is_base64("Zm9v\n"));
}
