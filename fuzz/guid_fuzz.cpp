// GUID texts as peers and records carry them: only the 36-character form (braces optional)
// parses, and a parsed GUID prints as that text in lower case and survives the exchange bytes.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/guid.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    guid::guid_t parsed;
    try {
        parsed.FromAString(text);
    } catch (const exc::exc_base_t&) {
        KAVOR_FUZZ_CHECK(parsed.IsNull());  // a failed parse keeps the previous value
        return 0;
    }
    std::string body = text;
    if (body.size() > 1 && body.front() == '{') {
        body.erase(0, 1);
    }
    if (body.size() > 1 && body.back() == '}') {
        body.pop_back();
    }
    for (char& c : body) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    KAVOR_FUZZ_CHECK(body == parsed.ToAStringNoBraces());
    KAVOR_FUZZ_CHECK(guid::guid_t(parsed.ToAString()) == parsed);
    std::vector<unsigned char> wire;
    parsed.ToBytes(wire);
    KAVOR_FUZZ_CHECK(guid::guid_t::FromBytes(wire.data(), wire.size()) == parsed);
    return 0;
}
