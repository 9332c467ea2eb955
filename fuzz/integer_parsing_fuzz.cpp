// Integer texts from settings, arguments and attributes: the strict readers agree with the C
// library where they accept a text, and the 32-bit forms never cut a value to its low bits.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/from_text.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/text_encoding.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const int base = in.byte() % 37;  // 0, or 2 to 36; 1 is refused by the C library too
    const std::string text = in.rest();

    try {
        const long value = util::str_to_long(text);
        KAVOR_FUZZ_CHECK(value == std::strtol(text.c_str(), nullptr, 10));
        try {
            KAVOR_FUZZ_CHECK(util::str_to_int(text) == value);
        } catch (const exc::exc_base_t&) {
            KAVOR_FUZZ_CHECK(value < INT_MIN || value > INT_MAX);
        }
    } catch (const exc::exc_base_t&) {
    }
    if (base != 1) {
        try {
            KAVOR_FUZZ_CHECK(util::str_to_long(text, base) == std::strtol(text.c_str(), nullptr, base));
        } catch (const exc::exc_base_t&) {
        }
        try {
            KAVOR_FUZZ_CHECK(util::str_to_ullong(text, base) == std::strtoull(text.c_str(), nullptr, base));
        } catch (const exc::exc_base_t&) {
        }
        try {
            (void)util::str_to_llong(text, base);
            (void)util::str_to_ulong(text, base);
        } catch (const exc::exc_base_t&) {
        }
    }
    try {
        (void)util::str_to_llong(text);
        (void)util::str_to_ulong(text);
        (void)util::str_to_ullong(text);
    } catch (const exc::exc_base_t&) {
    }
    const std::wstring wide = util::utf8_to_wide_nothrow(text);
    try {
        (void)util::wstr_to_ullong(wide);
        (void)util::wstr_to_ulong(wide);
        (void)util::wstr_to_int(wide);
    } catch (const exc::exc_base_t&) {
    }
    try {
        unsigned short port = 0;
        from_text(text, port);
        int number = 0;
        from_text(text, number);
        bool flag = false;
        from_text(text, flag);
    } catch (const exc::exc_base_t&) {
    }
    return 0;
}
