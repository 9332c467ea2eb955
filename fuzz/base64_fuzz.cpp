// Base64 text from arguments, attributes and PEM bodies: decoding never fails, and any bytes
// encoded (one line or cut into lines) decode to the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/text/base64.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const size_t line_length = in.byte();
    const std::string bytes = in.rest();

    const std::string decoded = util::base64_decode(bytes);
    KAVOR_FUZZ_CHECK(decoded.size() <= bytes.size());
    std::vector<unsigned char> raw;
    util::base64_decode(bytes.data(), bytes.size(), raw);
    KAVOR_FUZZ_CHECK(std::string(raw.begin(), raw.end()) == decoded);
    (void)util::is_base64(bytes);

    const std::string encoded = util::base64_encode(bytes);
    KAVOR_FUZZ_CHECK(util::is_base64(encoded));
    KAVOR_FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4);
    KAVOR_FUZZ_CHECK(util::base64_decode(encoded) == bytes);

    std::string lines;
    util::base64_encode(bytes.data(), bytes.size(), lines, line_length, "\r\n");
    KAVOR_FUZZ_CHECK(util::base64_decode(lines) == bytes);
    return 0;
}
