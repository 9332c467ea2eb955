// Exception blobs as an agent or a channel peer sends them: a damaged blob is refused with the
// library's error, and an exception rebuilt from a blob travels again unchanged. What the
// registry logs goes to memory and is dropped each run, so a long run keeps no records.
#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/exception_serializers.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The registry logs what it rebuilds: the records of each run are dropped, not hoarded.
    fuzz_support::log_text_t::attach().take();
    const char* bytes = reinterpret_cast<const char*>(data);
    const exc::exception_blob_t blob = boost::make_shared<cnt::array_t<char>>(bytes, bytes + size);
    const exc::exception_serializers_t registry;
    boost::shared_ptr<exc::exc_base_t> rebuilt;
    fuzz_support::allocation_watch_t watch;
    try {
        rebuilt = registry.deserialize(blob);
    } catch (const exc::exc_base_t&) {
        KAVOR_FUZZ_CHECK(watch.largest() <= (size_t{1} << 20) + 64 * size);
        return 0;
    }
    KAVOR_FUZZ_CHECK(rebuilt);
    // The lines of a blob are its own bytes: nothing read may need much more than it holds.
    KAVOR_FUZZ_CHECK(watch.largest() <= (size_t{1} << 20) + 64 * size);
    const exc::exception_blob_t again = registry.serialize(*rebuilt);
    const boost::shared_ptr<exc::exc_base_t> copy = registry.deserialize(again);
    KAVOR_FUZZ_CHECK(std::string(copy->what()) == rebuilt->what());
    const exc::exception_blob_t third = registry.serialize(*copy);
    KAVOR_FUZZ_CHECK(*third == *again);
    return 0;
}
