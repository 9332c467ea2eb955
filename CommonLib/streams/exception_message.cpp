#include "CommonLib/streams/exception_message.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/exception_serializers.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/message_names.h"
#include "CommonLib/text/number_text.h"

namespace io {
namespace message {

CExceptionMessage::CExceptionMessage(blob_ptr_t blob, uint64_t sequence)
    : blob_(blob ? std::move(blob) : boost::make_shared<cnt::array_t<char>>()), sequence_(sequence) {}

boost::shared_ptr<CExceptionMessage> CExceptionMessage::Create(const std::exception& e, uint64_t sequence) {
    return boost::make_shared<CExceptionMessage>(exc::exception_serializers_t().serialize(e), sequence);
}

boost::shared_ptr<CExceptionMessage> CExceptionMessage::Create(const std::string& text, uint64_t sequence) {
    return Create(std::runtime_error(text), sequence);
}

boost::shared_ptr<CExceptionMessage> CExceptionMessage::Deserialize(
    io_dev_redirector_t& stream, uint64_t sequence, const boost::shared_ptr<block::bufs_pool_t>& pool) {
    uint32_t length = 0;
    read_exact(stream, &length, sizeof length);
    const uint64_t first_piece = std::min<uint64_t>(length, kMaxReadPiece);
    blob_ptr_t blob = pool ? pool->get_buffer(first_piece) : boost::make_shared<cnt::array_t<char>>();
    blob->clear();
    read_exact_in_pieces(stream, length, [&blob](uint64_t done, uint64_t piece) {
        blob->resize(static_cast<size_t>(done + piece));
        return blob->data() + done;
    });
    return boost::make_shared<CExceptionMessage>(std::move(blob), sequence);
}

void CExceptionMessage::Rethrow() const {
    try {
        exc::exception_serializers_t().rethrow(blob_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Regenerating unhandled exception (from remote side). Message sequence number: [%1]",
            util::to_string(sequence_), e);
    }
}

boost::shared_ptr<exc::exc_base_t> CExceptionMessage::GetException() const {
    return exc::exception_serializers_t().deserialize(blob_);
}

uint32_t CExceptionMessage::GetClass() const {
    return kExceptionMessageClass;
}

SMessageHeader CExceptionMessage::GetHeader() const {
    SMessageHeader header;
    header.Class = kExceptionMessageClass;
    header.Sequence = sequence_;
    return header;
}

void CExceptionMessage::Serialize(io_dev_redirector_t& stream,
                                  const boost::shared_ptr<block::bufs_pool_t>&) const {
    const uint32_t length = range_cast<uint32_t>(blob_->size());
    write_exact(stream, &length, sizeof length);
    if (length > 0) {
        write_exact(stream, blob_->data(), length);
    }
}

std::string CExceptionMessage::ToString() const {
    return format_message("Class: %1, Sequence: %2", GetMessageClassName(GetClass()), sequence_);
}

}  // namespace message
}  // namespace io
