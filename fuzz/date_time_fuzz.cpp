// Date-time texts from peers and records: ISO 8601 and RFC 1123 stamps, and texts read with a
// strftime-style format (the first line of the input), through both date-time values.
#include <cstdint>
#include <string>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/date_time.h"
#include "CommonLib/text/datetime/date_time.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const std::string format = in.line();
    const std::string text = in.rest();
    for (const int kind : {0, 1}) {
        try {
            const util::CDateTime stamp = util::CDateTime::fromString(text, kind);
            (void)stamp.ToString();
        } catch (const exc::exc_base_t&) {
        }
    }
    try {
        const util::CDateTime t = util::CDateTime::Parse(text, format);
        (void)t.ToString(format);
    } catch (const exc::exc_base_t&) {
    }
    for (const bool utc : {true, false}) {
        try {
            const datetime::CDateTime t = datetime::CDateTime::Parse(text, format, utc);
            (void)t.ToString("%Y-%m-%d %H:%M:%S");
        } catch (const exc::exc_base_t&) {
        }
    }
    return 0;
}
