/*
 * Checks conversions between UTF-8, wide, UTF-16 and locale multibyte strings, on well-formed text
 * as well as on text that a strict converter would refuse. Most tests walk a table of cases and
 * hold the throwing form against its nothrow twin, which returns a substitute text instead of
 * raising. The locale tests depend on LC_CTYPE, which belongs to the whole process, so a scope
 * object switches it and must outlive the calls that rely on it. Expected values need a wchar_t of
 * 32 bits, because single units hold numbers such as 0x110000.
 */
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <utf8.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/crc32.h"
#include "CommonLib/text/text_encoding.h"
#include "tests/support/what_of.h"

namespace {

// Runs a test body in a given LC_CTYPE locale and puts the previous one back.
class ctype_locale_t {
public:
    // A null name only queries the locale. The text setlocale returns may be overwritten by its
    // next call, so it is copied into previous_ before the constructor body switches.
    explicit ctype_locale_t(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
        // For an unknown name setlocale returns null and changes nothing, so the scope then runs
        // in the previous locale. A test must ask active() before relying on the switch.
        active_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~ctype_locale_t() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace

TEST(Utf8ToWide, MalformedInputFailsWithTheFixedTexts) {
    struct Case {
        const char* what;
        std::string input;
        // The raw part writes each half byte as the character '0' plus its value: 0xC3 becomes <3,
        // since '0' + 12 is '<', and 0xF8 becomes ?8, since '0' + 15 is '?'.
        std::wstring nothrow_result;
    } cases[] = {
        {"cut-off sequence", "\x61\xC3", L"UTF8 -> UTF16 failed. Raw: 61<3"},
        {"continuation byte as lead", "\x80", L"UTF8 -> UTF16 failed. Raw: 80"},
        {"wrong continuation byte", "\xC3\x28", L"UTF8 -> UTF16 failed. Raw: <328"},
        {"lead byte F8", "\xF8\x88\x80\x80\x80", L"UTF8 -> UTF16 failed. Raw: ?888808080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset so that the check after the call notices a conversion that clears errno or leaves
        // another value in it.
        errno = EILSEQ;
        try {
            util::utf8_to_wide(c.input);
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Multibyte UTF8 string cannot be converted to unicode string. Source string: [" +
                          c.input + "].");
        }
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(util::utf8_to_wide_nothrow(c.input), c.nothrow_result);
    }
}

// Decoding looks at the bit pattern only, not at the range or the shortest form. ED A0 80 gives
// 0xD << 12 | 0x20 << 6 = 0xD800, a lone surrogate, and F4 90 80 80 gives 4 << 18 | 0x10 << 12 =
// 0x110000, one past the last code point. The overlong C0 80 gives a unit of 0.
TEST(Utf8ToWide, AcceptsNonCanonicalFormsAsTheyStand) {
    struct Case {
        std::string input;
        std::wstring units;
    } cases[] = {
        {std::string("\xC0\x80", 2), std::wstring(1, L'\0')},
        {"\xED\xA0\x80", std::wstring(1, static_cast<wchar_t>(0xD800))},
        {"\xF4\x90\x80\x80", std::wstring(1, static_cast<wchar_t>(0x110000))},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"a\u00e9\u20ac\U0001F600"},
        {"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(util::utf8_to_wide(c.input), c.units);
        EXPECT_EQ(util::utf8_to_wide_nothrow(c.input), c.units);
    }
}

// Encoding raises for no unit. A four-byte form has room for 21 bits, so 0x7FFFFFFF is written as
// the bytes of 0x1FFFFF. The units 0x7FF, 0x800 and 0xFFFF sit on the borders between the two-,
// three- and four-byte forms.
TEST(WideToUtf8, WritesEveryUnit) {
    struct Case {
        std::wstring units;
        std::string bytes;
    } cases[] = {
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xED\xA0\x80"},
        {std::wstring(1, static_cast<wchar_t>(0x10000)), "\xF0\x90\x80\x80"},
        {std::wstring(1, static_cast<wchar_t>(0x7FFFFFFF)), "\xF7\xBF\xBF\xBF"},
        {L"\u00e9\u07ff\u0800\uffff", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(util::wide_to_utf8(c.units), c.bytes);
        EXPECT_EQ(util::wide_to_utf8_nothrow(c.units), c.bytes);
    }
    // Everything up to 0x1FFFFF survives the way back.
    const std::wstring odd = {static_cast<wchar_t>(0xDFFF), static_cast<wchar_t>(0x1FFFFF), L'\0', L'x'};
    // The zero unit in the middle also shows that lengths are carried along and that a NUL does
    // not end the text in either direction.
    EXPECT_EQ(util::utf8_to_wide(util::wide_to_utf8(odd)), odd);
}

// Units beyond 0xFFFF become pairs: 0x1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give
// 0xD83D and whose lower ten bits 0x200 give 0xDE00.
TEST(Utf16, SurrogatePairsAndUtfcppFailures) {
    EXPECT_EQ(util::wide_to_utf16(std::wstring(1, static_cast<wchar_t>(0x10000))),
              (std::u16string{0xD800, 0xDC00}));
    EXPECT_EQ(util::wide_to_utf16(L"a\U0001F600"), (std::u16string{u'a', 0xD83D, 0xDE00}));
    // Unlike the UTF-8 conversions, this one refuses surrogates and units above 0x10FFFF, and the
    // exception is utfcpp's own type, not runtime_exc_t.
    EXPECT_THROW(util::wide_to_utf16(std::wstring(1, static_cast<wchar_t>(0xDC00))),
                 utf8::invalid_code_point);
    EXPECT_THROW(util::wide_to_utf16(std::wstring(1, static_cast<wchar_t>(0x110000))),
                 utf8::invalid_code_point);

    // 0xD800 opens a pair, but 0x0041 is no low surrogate, so the fault lies at the second unit,
    // after x has been converted.
    const std::u16string broken = {u'x', 0xD800, 0x0041};
    // The text already in target shows that the function appends to it and does not replace it.
    std::string target = "pre:";
    EXPECT_THROW(util::utf16_to_utf8(broken.data(), broken.data() + broken.size(), target),
                 utf8::invalid_utf16);
    EXPECT_EQ(target, "pre:x");  // what was appended before the fault stays

    // Here the high surrogate is the last unit, so there is no partner left to read.
    const std::u16string high_last = {u'a', 0xDBFF};
    std::string unused;
    EXPECT_THROW(util::utf16_to_utf8(high_last.data(), high_last.data() + high_last.size(), unused),
                 utf8::invalid_utf16);
    EXPECT_EQ(util::utf16_to_wide(u"\u00e9\U0001F600"), L"\u00e9\U0001F600");
    EXPECT_EQ(util::utf16_to_wide(u""), L"");
}

// Each block holds its own locale scope. The checks after the blocks run in the locale the process
// had before, which is why they use only empty strings.
TEST(LocaleFamily, FollowsTheCurrentCtypeLocale) {
    {
        ctype_locale_t c_locale("C");
        // The "C" locale has no form for a code point beyond 0x7F.
        EXPECT_EQ(util::wide_to_mb(L"plain"), "plain");
        // The nothrow form returns this fixed text in place of a result, so a caller cannot tell
        // the failure from a real conversion except by comparing.
        EXPECT_EQ(util::wide_to_mb_nothrow(L"\u00e9"), "UNICODE->ANSI failed");
        try {
            util::wide_to_mb(L"\u00e9");
            ADD_FAILURE() << "converted";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_STREQ(
                e.what(),
                "Unicode string cannot be converted to multibyte string. Failed to get buffer size. ");
        }
        EXPECT_EQ(util::mb_to_utf8_nothrow("caf\xE9"), "caf\xE9");  // unchanged when it cannot convert
        // Without a wide form of the input to fall back on, this one returns a failure text, where
        // mb_to_utf8_nothrow above hands back its input.
        EXPECT_EQ(util::mb_to_wide_nothrow("caf\xE9"), L"ANSI -> UNICODE failed.");
    }
    {
        ctype_locale_t utf8_locale("C.UTF-8");
        // GTEST_SKIP returns from the whole test, so the empty-string checks at the end are
        // skipped too. The destructor still restores the locale.
        if (!utf8_locale.active()) {
            GTEST_SKIP() << "C.UTF-8 locale not available";
        }
        EXPECT_EQ(util::wide_to_mb(L"caf\u00e9"), "caf\xC3\xA9");
        EXPECT_EQ(util::mb_to_wide("caf\xC3\xA9"), L"caf\u00e9");
        EXPECT_EQ(util::mb_to_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
        try {
            // The byte 0xFF occurs nowhere in UTF-8, so the size query already fails and the
            // message quotes the source.
            util::mb_to_wide("bad \xFF");
            ADD_FAILURE() << "converted";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_STREQ(
                e.what(),
                "Multibyte string cannot be converted to unicode string. Failed to get buffer size. Source "
                "string: [bad \xFF].");
        }
        // A first unit of 0 leaves nothing to convert.
        EXPECT_THROW(util::wide_to_mb(std::wstring(1, L'\0')), exc::runtime_exc_t);
        // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
        EXPECT_EQ(util::wstr_crc32(L"123456789"), 0xCBF43926u);
        EXPECT_EQ(util::wstr_crc32_hex(L"123456789"), L"cbf43926");
        // The checksum runs over the multibyte form, not over the wide units: U+00E9 counts as the
        // two bytes C3 A9.
        EXPECT_EQ(util::wstr_crc32(L"\u00e9"), util::crc32("\xC3\xA9", 2));
    }
    // Empty input gives an empty result and not the size failure, and the hexadecimal form of 0 is
    // a single digit without padding.
    EXPECT_EQ(util::wide_to_mb(L""), "");
    EXPECT_EQ(util::mb_to_wide(""), L"");
    EXPECT_EQ(util::wstr_crc32(L""), 0u);
    EXPECT_EQ(util::wstr_crc32_hex(L""), L"0");
}

// A count of zero or below gives an empty string.
TEST(WideHelpers, RepeatAndUnits) {
    EXPECT_EQ(util::wstr_repeat(L"ab", 3), L"ababab");
    EXPECT_EQ(util::wstr_repeat(L"ab", 0), L"");
    EXPECT_EQ(util::wstr_repeat(L"ab", -2), L"");

    const auto units = util::wstr_to_units(L"A\u20ac");
    // Two wchar_t of four bytes each make 8. This has to be an ASSERT, because the memcpy below
    // reads that many bytes from the buffer.
    ASSERT_EQ(units->size(), 8u);
    wchar_t back[2];
    // Copying the bytes out avoids reading a byte buffer through a wchar_t pointer, which would
    // break the alignment and aliasing rules.
    std::memcpy(back, units->data(), sizeof back);
    EXPECT_EQ(back[0], L'A');
    EXPECT_EQ(back[1], L'\u20ac');
    EXPECT_TRUE(util::wstr_to_units(L"")->empty());
}

// A text is canonical exactly when its wide round trip takes it and gives it back unchanged.
TEST(Utf8ToWide, CanonicalTextsComeBackUnchangedFromTheWideForm) {
    struct Case {
        std::string input;
        bool canonical;
    } cases[] = {
        {"", true},
        {"plain <InputArguments />", true},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"\xED\xA0\x80", true},               // a surrogate's form comes back as it is
        {"\xF4\x90\x80\x80", true},           // so does a unit above U+10FFFF
        {"\xF7\xBF\xBF\xBF", true},           // the largest a 4-byte form holds
        {std::string("\xC0\x80", 2), false},  // overlong forms
        {"\xC1\x82", false},
        {"\xE0\x81\x82", false},
        {"\xF0\x80\x81\x82", false},
        {"\xC3", false},  // cut short
        {"\xE2\x82", false},
        {"\x80", false},  // no lead
        {"\xC3\x28", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(util::is_canonical_utf8(c.input), c.canonical);
        bool round_trips = false;
        std::string round_trip;
        try {
            round_trip = util::wide_to_utf8(util::utf8_to_wide(c.input));
            round_trips = round_trip == c.input;
        } catch (const std::exception& e) {
            // On failure round_trip holds the message, so the comparison further down checks the
            // text of the failure as well as that of a success.
            round_trip = e.what();
        }
        EXPECT_EQ(round_trips, c.canonical);
        // The same text, or the same failure, without the wide form between.
        std::string reencoded;
        try {
            reencoded = util::utf8_reencoded(c.input);
        } catch (const std::exception& e) {
            reencoded = e.what();
        }
        EXPECT_EQ(reencoded, round_trip);
        // Decoding and being canonical are separate. C1 82 decodes to 0x42 and comes back as the
        // single byte B, so it is not canonical and yet utf8_decodes is true. Only inputs whose
        // message reports a failed conversion count as undecodable.
        EXPECT_EQ(util::utf8_decodes(c.input), round_trip.find("cannot be converted") == std::string::npos);
    }
    // A long text that does not decode is quoted by its start and its length.
    const std::string long_text = std::string(200, 'a') + "\xC3";
    // The input has 200 + 1 = 201 bytes, of which the first 128 are quoted. The cut-off lead byte
    // at the end makes the decoding fail.
    EXPECT_EQ(test_support::what_of([&] { util::utf8_reencoded(long_text); }),
              "Multibyte UTF8 string cannot be converted to unicode string. Source string: [" +
                  std::string(128, 'a') + "..., length: 201].");
}
