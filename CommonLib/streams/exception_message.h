// io::message::CExceptionMessage: a message (class 1) that carries a failure from one side of a
// channel to the other as an exception blob (exc::exception_serializers_t), so that the
// receiver raises it again with its lines:
//
//   auto message = io::message::CExceptionMessage::Create(e, sequence);   // sending side
//   message->Serialize(stream, pool);
//   ...
//   io::message::CExceptionMessage::Deserialize(stream, sequence, pool)->Rethrow();
//
// Body (little-endian): u32 blob length n, then the n bytes of the blob. The header is class 1
// with the message's sequence number. No lock; the message does not change after creation.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/message.h"

namespace exc {
class exc_base_t;
}  // namespace exc

namespace io {
namespace message {

class CExceptionMessage : public IMessage {
public:
    using blob_ptr_t = boost::shared_ptr<cnt::array_t<char>>;

    CExceptionMessage(blob_ptr_t blob, uint64_t sequence);

    // The blob of `e`; "Unable to serialize exception [%1]" when no serializer accepts it.
    static boost::shared_ptr<CExceptionMessage> Create(const std::exception& e, uint64_t sequence);
    // The same for a std::runtime_error holding `text`.
    static boost::shared_ptr<CExceptionMessage> Create(const std::string& text, uint64_t sequence);
    // Reads one body into a block from `pool`. The length makes room only for bytes that have
    // arrived (pieces of at most 1 MiB); a short stream raises the exact-read error.
    static boost::shared_ptr<CExceptionMessage> Deserialize(
        io_dev_redirector_t& stream, uint64_t sequence, const boost::shared_ptr<block::bufs_pool_t>& pool);

    // Throws the carried exception, rebuilt, with the trace line "Regenerating unhandled
    // exception (from remote side). Message sequence number: [%1]"; a damaged blob's errors
    // ("Exception blob is too small", "Unknown exception type") get the same line.
    [[noreturn]] void Rethrow() const;
    // The carried exception, rebuilt; a damaged blob's errors pass through.
    boost::shared_ptr<exc::exc_base_t> GetException() const;
    const blob_ptr_t& blob() const { return blob_; }

    uint32_t GetClass() const override;
    SMessageHeader GetHeader() const override;
    // The length and the blob, exactly; `pool` is not used. A blob above 4294967295 bytes
    // raises the cast error.
    void Serialize(io_dev_redirector_t& stream,
                   const boost::shared_ptr<block::bufs_pool_t>& pool) const override;
    // "Class: Exception message, Sequence: %1".
    std::string ToString() const override;

private:
    blob_ptr_t blob_;
    uint64_t sequence_;
};

}  // namespace message
}  // namespace io
