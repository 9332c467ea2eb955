// Text conversions at the edges of the system: UTF-8 from peers and files, UTF-16 from
// serialised streams, the locale's form from the operating system. Malformed input is refused
// with the library's error (utfcpp's own for UTF-16); a decoded text encodes and decodes again
// to the same units.
#include <cstdint>
#include <string>

#include <utf8.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/text_encoding.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    (void)util::utf8_to_wide_nothrow(text);
    try {
        const std::wstring wide = util::utf8_to_wide(text);
        KAVOR_FUZZ_CHECK(wide.size() <= text.size());
        KAVOR_FUZZ_CHECK(util::utf8_to_wide(util::wide_to_utf8(wide)) == wide);
        try {
            const std::u16string units = util::wide_to_utf16(wide);
            KAVOR_FUZZ_CHECK(util::utf16_to_wide(units) == wide);
        } catch (const utf8::exception&) {  // surrogates and units above U+10FFFF
        }
    } catch (const exc::exc_base_t&) {
    }

    // The same bytes as UTF-16 units.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    try {
        const std::wstring wide = util::utf16_to_wide(units);
        KAVOR_FUZZ_CHECK(util::wide_to_utf16(wide) == units);
    } catch (const utf8::exception&) {
    } catch (const exc::exc_base_t&) {
    }

    // The locale's form (the C locale of the programs).
    (void)util::mb_to_wide_nothrow(text);
    (void)util::mb_to_utf8_nothrow(text);
    return 0;
}
