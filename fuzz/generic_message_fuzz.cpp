// Generic messages as a peer's binary stream carries them: a body is refused with the library's
// error or read whole, a message read writes again and reads back to the same bytes, and no
// length in a body reserves memory beyond what the bytes really give.
#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/generic_message.h"
#include "CommonLib/streams/mem_stream.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using byte_array_t = cnt::array_t<char>;
using mem_stream_t = io::mem_stream_tt<byte_array_t>;
using io::message::CGenericMessage;

std::string serialized(const CGenericMessage& message, const CGenericMessage::pool_ptr_t& pool) {
    mem_stream_t out;
    message.Serialize(out, pool);
    const byte_array_t& b = *out.get_buffer();
    return std::string(b.begin(), b.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pool = boost::make_shared<io::block::bufs_pool_t>();
    if (size == 0) {
        return 0;  // the memory device takes no empty buffer
    }
    mem_stream_t in(boost::make_shared<byte_array_t>(data, data + size));
    boost::shared_ptr<CGenericMessage> message;
    {
        fuzz_support::allocation_watch_t watch;
        try {
            message = CGenericMessage::Deserialize(in, pool);
        } catch (const exc::exc_base_t&) {
        }
        KAVOR_FUZZ_CHECK(watch.largest() <= (size_t{4} << 20) + 64 * size);
    }
    if (!message) {
        return 0;
    }
    const std::string bytes = serialized(*message, pool);
    KAVOR_FUZZ_CHECK(bytes.size() == message->GetSerializedSize());
    mem_stream_t back(boost::make_shared<byte_array_t>(bytes.begin(), bytes.end()));
    const boost::shared_ptr<CGenericMessage> copy = CGenericMessage::Deserialize(back, pool);
    KAVOR_FUZZ_CHECK(copy && serialized(*copy, pool) == bytes);
    return 0;
}
