// What the machine-bound key tests compare with: the openssl command's digests, PBKDF2 and
// AES-256-CBC of given bytes, and byte texts.
//
//   EXPECT_EQ(test_support::HexOf(key), test_support::OpensslDigestHex("md5", listing));
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace test_support {

inline std::string HexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0x0f];
    }
    return text;
}

template <typename Bytes>
std::string BytesText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The hex digits `openssl <arguments>` prints, up to the first blank when `first_word`.
inline std::string OpensslHex(const std::vector<std::string>& arguments, bool first_word) {
    const auto run = RunProgram("/usr/bin/openssl", arguments);
    EXPECT_EQ(run.exit_code, 0) << run.error;
    std::string hex;
    for (const char c : run.output) {
        if (first_word && c == ' ') {
            break;
        }
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return hex;
}

// `openssl dgst -<digest>` of the bytes, lower-case hex.
inline std::string OpensslDigestHex(const std::string& digest, const std::string& bytes) {
    temp_folder_t folder("kavor digest input");
    write_file(folder.path() + "/input", bytes);
    return OpensslHex({"dgst", "-" + digest, "-r", folder.path() + "/input"}, true);
}

// AES-256-CBC with PKCS#7 padding of `plain` under the key and IV of `openssl kdf`'s PBKDF2
// (HMAC-SHA-1, 10000 rounds, 48 bytes) of the password and salt.
inline std::string OpensslPbkdf2Sealed(const std::string& password, const std::string& salt,
                                       const std::string& plain) {
    const std::string material =
        OpensslHex({"kdf", "-keylen", "48", "-kdfopt", "digest:SHA1", "-kdfopt", "hexpass:" + HexOf(password),
                    "-kdfopt", "hexsalt:" + HexOf(salt), "-kdfopt", "iter:10000", "PBKDF2"},
                   false);
    EXPECT_EQ(material.size(), 96u);
    temp_folder_t folder("kavor sealed");
    write_file(folder.path() + "/plain", plain);
    const auto run = RunProgram(
        "/usr/bin/openssl", {"enc", "-aes-256-cbc", "-K", material.substr(0, 64), "-iv", material.substr(64),
                             "-in", folder.path() + "/plain", "-out", folder.path() + "/sealed"});
    EXPECT_EQ(run.exit_code, 0) << run.error;
    return read_file(folder.path() + "/sealed");
}

}  // namespace test_support
