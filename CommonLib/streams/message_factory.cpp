/*
 * Chooses the deserializer for a message body by the class in the header, which the caller has
 * already read, and adds one trace line to any std::exception on the way out.
 */
#include "CommonLib/streams/message_factory.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exception_message.h"
#include "CommonLib/streams/generic_message.h"
#include "CommonLib/streams/message_names.h"

namespace io {
namespace message {

boost::shared_ptr<CGenericMessageFactory> CGenericMessageFactory::Create() {
    return boost::make_shared<CGenericMessageFactory>();
}

boost::shared_ptr<IMessage> CGenericMessageFactory::Create(
    const SMessageHeader& header, io_dev_redirector_t& stream,
    const boost::shared_ptr<block::bufs_pool_t>& pool) {
    try {
        switch (header.Class) {
            case kGenericMessageClass:
                // Checked before the stream is touched, so a refused sequence consumes none of the
                // body. Exception messages accept any sequence here and pass it on.
                if (header.Sequence != 0) {
                    throw exc::runtime_exc_t("Invalid generic message sequence number: %1", header.Sequence);
                }
                return CGenericMessage::Deserialize(stream, pool);
            case kExceptionMessageClass:
                return CExceptionMessage::Deserialize(stream, header.Sequence, pool);
            default:
                throw exc::runtime_exc_t("Invalid message class: %1", GetMessageClassName(header.Class));
        }
    } catch (const std::exception& e) {
        // Also receives the exceptions thrown in the switch above. No return follows, so this call
        // has to leave by throwing.
        exc::rethrow_with_trace("Failed to deserialize generic message", e);
    }
}

}  // namespace message
}  // namespace io
