// Hex text of opaque fields and fingerprints: a text parses only when it is pairs of hex
// digits, gives back the same digits in lower case, and any bytes printed parse back.
#include <cctype>
#include <cstdint>
#include <string>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/hex_text.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto bytes = util::hex_to_bytes(text);
        KAVOR_FUZZ_CHECK(bytes && bytes->size() * 2 == text.size());
        std::string lower = text;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        KAVOR_FUZZ_CHECK(util::bytes_to_hex(bytes->size(), bytes->data()) == lower);
    } catch (const exc::exc_base_t&) {
    }
    const std::string printed = util::bytes_to_hex(text.size(), text.data());
    const auto back = util::hex_to_bytes(printed);
    KAVOR_FUZZ_CHECK(std::string(back->begin(), back->end()) == text);
    const std::string spaced = util::bytes_to_hex_spaced(text.size(), text.data());
    KAVOR_FUZZ_CHECK(spaced.size() == (text.empty() ? 0 : text.size() * 3 - 1));
    (void)util::wstr_is_hex(std::wstring(text.begin(), text.end()));
    return 0;
}
