// io::message::IMessageFactory: rebuilds a message from its header and its body on a stream.
// io::message::CGenericMessageFactory is the one factory of the system; it serves the generic
// (class 0) and the exception (class 1) messages:
//
//   const auto factory = io::message::CGenericMessageFactory::Create();
//   boost::shared_ptr<io::message::IMessage> message = factory->Create(header, stream, pool);
//
// Factories are stateless and shared: any thread may use one at a time with others.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/streams/message.h"

namespace io {
namespace message {

class IMessageFactory {
public:
    virtual ~IMessageFactory() = default;
    // Reads one body of the class in `header` from `stream` with buffers from `pool`.
    virtual boost::shared_ptr<IMessage> Create(const SMessageHeader& header, io_dev_redirector_t& stream,
                                               const boost::shared_ptr<block::bufs_pool_t>& pool) = 0;
};

class CGenericMessageFactory : public IMessageFactory {
public:
    static boost::shared_ptr<CGenericMessageFactory> Create();

    // Class 0: CGenericMessage::Deserialize (an empty pointer when the body lacks its marker);
    // a sequence other than 0 raises exc::runtime_exc_t "Invalid generic message sequence
    // number: %1". Class 1: CExceptionMessage::Deserialize with the header's sequence. Other
    // classes: "Invalid message class: %1" with the class name. Every failure, these included,
    // gets the trace line "Failed to deserialize generic message".
    boost::shared_ptr<IMessage> Create(const SMessageHeader& header, io_dev_redirector_t& stream,
                                       const boost::shared_ptr<block::bufs_pool_t>& pool) override;
};

}  // namespace message
}  // namespace io
