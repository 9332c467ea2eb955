// Version texts from handshakes and records: a parsed version prints and parses back to itself.
#include <cstdint>
#include <string>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/version.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SVersion version;
    try {
        version = SVersion::Parse(text);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    const SVersion again = SVersion::Parse(version.ToString());
    KAVOR_FUZZ_CHECK(again == version && again.Compare(version) == 0);
    KAVOR_FUZZ_CHECK(SVersion::FromString(version.ToString()).ToString() == version.ToString());
    return 0;
}
