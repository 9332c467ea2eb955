// The stream form of a digests array as a file or a peer gives it: it reads into an array or
// fails with the library's error; an array read writes again to the stream form of its own
// serialized size and reads back equal; the stated size and count make the storage grow only with
// the bytes that arrive (at most 1 MiB ahead, its capacity at most doubling).
#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/digests_array.h"
#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/mem_dev.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using byte_array_t = cnt::array_t<char>;
using mem_dev_t = io::mem_dev_tt<byte_array_t>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The memory device takes no empty buffer: no bytes is a device of its own.
    const auto dev = size == 0
                         ? boost::make_shared<mem_dev_t>()
                         : boost::make_shared<mem_dev_t>(boost::make_shared<byte_array_t>(data, data + size));
    boost::shared_ptr<digest::digests_array_t> array;
    {
        fuzz_support::allocation_watch_t watch;
        try {
            array = digest::ReadDigestsArray(boost::shared_ptr<io::io_dev_t>(dev));
        } catch (const exc::exc_base_t&) {
            KAVOR_FUZZ_CHECK(watch.largest() <= 2 * size + (size_t{2} << 20));
            return 0;
        }
        KAVOR_FUZZ_CHECK(watch.largest() <= 2 * size + (size_t{2} << 20));
    }
    const auto out = boost::make_shared<mem_dev_t>();
    digest::WriteDigestsArray(boost::shared_ptr<io::io_dev_t>(out), array);
    KAVOR_FUZZ_CHECK(out->size() == array->GetSerializedSize());
    KAVOR_FUZZ_CHECK(out->size() <= dev->get_pos());
    out->seek(0);
    const auto back = digest::ReadDigestsArray(boost::shared_ptr<io::io_dev_t>(out));
    KAVOR_FUZZ_CHECK(*back == *array);
    return 0;
}
