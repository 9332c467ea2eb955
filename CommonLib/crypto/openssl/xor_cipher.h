// cryptlib::CXorCipher: the scrambler of the command protocol's "secured" argument values. A
// text's UTF-8 bytes are combined by XOR with a repeating key and carried as Base64:
//
//   cryptlib::CXorCipher cipher;                       // the default key
//   const std::wstring wire = cipher.Encrypt(L"secret");
//   cipher.Decrypt(wire);                              // L"secret"
//
// This is scrambling, not encryption: it keeps a value from being read at a glance in a
// document, nothing more. The algorithm is what the peers speak and stays as it is; the default
// key is a setting (SetDefaultKey) whose built-in value every party shares unless an operator
// changes it on all of them.
//
// Failures are those of the text conversions: a text the locale cannot convert, and bytes that
// are not UTF-8 after unscrambling (util::utf8_to_wide's "Multibyte UTF8 string cannot be
// converted to unicode string. Source string: [%1]."), typically a value scrambled with another
// key. A scrambler never changes after construction and may be used from several threads.
#pragma once

#include <string>

namespace cryptlib {

class IZulCipher {
public:
    virtual ~IZulCipher() = default;
    virtual std::wstring Encrypt(const std::wstring& text) const = 0;
    virtual std::wstring Decrypt(const std::wstring& text) const = 0;
    virtual std::wstring GetKey() const = 0;
};

class CXorCipher : public IZulCipher {
public:
    // The process's default key (DefaultKey()).
    CXorCipher();
    // The given UTF-8 key bytes; an empty key gives the default key.
    explicit CXorCipher(const std::string& key);

    // Base64 (through the locale's multibyte form) of the text's UTF-8 bytes XOR the key.
    std::wstring Encrypt(const std::wstring& text) const override;
    // The reverse: the locale's multibyte form, Base64-decoded (decoding stops at the first
    // character outside the alphabet), XOR the key, read as UTF-8.
    std::wstring Decrypt(const std::wstring& text) const override;
    // The key, converted from UTF-8.
    std::wstring GetKey() const override;

    // The default key now in force: the built-in 36-character GUID text unless SetDefaultKey
    // changed it.
    static std::string DefaultKey();
    // Replaces the process's default key (an empty key restores the built-in one). Meant for
    // start-up, from the configuration, before scramblers are made on other threads; safe to
    // call at any time (guarded), but scramblers already made keep their key.
    static void SetDefaultKey(const std::string& key);
    // The built-in default key.
    static std::string BuiltInKey();

private:
    std::string key_;
};

// Byte i of `data` XOR byte (i mod key length) of `key`; an empty key leaves `data` as it is.
std::string XorWithKey(const std::string& data, const std::string& key);

}  // namespace cryptlib
