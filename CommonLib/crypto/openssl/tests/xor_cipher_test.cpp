#include <string>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "tests/support/what_of.h"

namespace {

TEST(XorCipher, RoundTripsWithTheDefaultAndAnyOtherKey) {
    const std::wstring texts[] = {L"", L"a", L"caf\u00e9 cr\u00e8me", std::wstring(100, L'x')};
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(text.size());
        EXPECT_EQ(cryptlib::CXorCipher().Decrypt(cryptlib::CXorCipher().Encrypt(text)), text);
        EXPECT_EQ(cryptlib::CXorCipher("k").Decrypt(cryptlib::CXorCipher("k").Encrypt(text)), text);
    }
    EXPECT_EQ(cryptlib::CXorCipher().Encrypt(L""), L"");
}

TEST(XorCipher, CombinesUtf8BytesWithTheKeyRepeatedFromItsStart) {
    // "AB" XOR "\x01\x02" = "@@", "ABC" XOR the repeated key = "@@B"; Base64 of each.
    EXPECT_EQ(cryptlib::CXorCipher("\x01\x02").Encrypt(L"AB"), L"QEA=");
    EXPECT_EQ(cryptlib::CXorCipher("\x01\x02").Encrypt(L"ABC"), L"QEBC");
    // Two characters, four UTF-8 bytes.
    EXPECT_EQ(cryptlib::XorWithKey("\xc3\xa9\xc3\xa9", std::string(1, '\0')), "\xc3\xa9\xc3\xa9");
}

TEST(XorCipher, EmptyKeyMeansTheDefaultKeyWhichIsAGuidText) {
    const std::string key = cryptlib::CXorCipher::BuiltInKey();
    ASSERT_EQ(key.size(), 36u);
    EXPECT_EQ(key[8], '-');
    EXPECT_EQ(cryptlib::CXorCipher("").GetKey(), std::wstring(key.begin(), key.end()));
    EXPECT_EQ(cryptlib::CXorCipher("").Encrypt(L"v"), cryptlib::CXorCipher().Encrypt(L"v"));
}

TEST(XorCipher, TheDefaultKeyIsASetting) {
    const std::wstring built_in = cryptlib::CXorCipher().Encrypt(L"value");
    cryptlib::CXorCipher::SetDefaultKey("operator-chosen");
    EXPECT_EQ(cryptlib::CXorCipher().GetKey(), L"operator-chosen");
    EXPECT_NE(cryptlib::CXorCipher().Encrypt(L"value"), built_in);
    cryptlib::CXorCipher::SetDefaultKey("");
    EXPECT_EQ(cryptlib::CXorCipher().Encrypt(L"value"), built_in);
}

TEST(XorCipher, AnotherKeyGivesOtherBytesAndFailsOnBrokenUtf8) {
    const std::wstring scrambled = cryptlib::CXorCipher("\x01").Encrypt(L"\u00e9");
    // 0xC3 0xA9 XOR 0x80 is 0x43 0x29: valid, but other text.
    EXPECT_EQ(cryptlib::CXorCipher("\x81").Decrypt(scrambled), L"C)");
    // XOR 0x3F turns the lead byte into 0xFD: not UTF-8.
    EXPECT_NE(test_support::what_of([&] {
                  cryptlib::CXorCipher("\x3e").Decrypt(scrambled);
              }).find("Multibyte UTF8 string cannot be converted to unicode string."),
              std::string::npos);
}

}  // namespace
