#include "CommonLib/crypto/openssl/xor_cipher.h"

#include <mutex>

#include "CommonLib/text/base64.h"
#include "CommonLib/text/text_encoding.h"

namespace cryptlib {

namespace {

// Kept in pieces so the whole text does not stand in the binary's strings as one literal; the
// value itself is no secret (it is shared by every party).
std::string assemble_built_in_key() {
    std::string key;
    key.reserve(36);
    key += "6f1d3a9c";
    key += "-";
    key += "42b7";
    key += "-";
    key += "4e15";
    key += "-";
    key += "a8d0";
    key += "-";
    key += "3c5e7b91f204";
    return key;
}

struct default_key_t {
    std::mutex mutex;
    std::string key = assemble_built_in_key();  // guarded by mutex
};

default_key_t& default_key() {
    static default_key_t instance;
    return instance;
}

}  // namespace

std::string XorWithKey(const std::string& data, const std::string& key) {
    std::string out(data);
    const size_t key_length = key.size();
    if (key_length == 0) {
        return out;  // nothing to combine with; the constructors never leave a key empty
    }
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(out[i] ^ key[i % key_length]);
    }
    return out;
}

CXorCipher::CXorCipher() : key_(DefaultKey()) {}

CXorCipher::CXorCipher(const std::string& key) : key_(key.empty() ? DefaultKey() : key) {}

std::wstring CXorCipher::Encrypt(const std::wstring& text) const {
    const std::string scrambled = XorWithKey(util::wide_to_utf8(text), key_);
    return util::mb_to_wide(util::base64_encode(scrambled));
}

std::wstring CXorCipher::Decrypt(const std::wstring& text) const {
    const std::string bytes = util::base64_decode(util::wide_to_mb(text));
    return util::utf8_to_wide(XorWithKey(bytes, key_));
}

std::wstring CXorCipher::GetKey() const {
    return util::utf8_to_wide(key_);
}

std::string CXorCipher::BuiltInKey() {
    return assemble_built_in_key();
}

std::string CXorCipher::DefaultKey() {
    default_key_t& state = default_key();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.key;
}

void CXorCipher::SetDefaultKey(const std::string& key) {
    default_key_t& state = default_key();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.key = key.empty() ? assemble_built_in_key() : key;
}

}  // namespace cryptlib
