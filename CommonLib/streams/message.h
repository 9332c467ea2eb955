// io::message::IMessage: what every message offers, the generic message of typed values
// (generic_message.h) and the exception message (exception_message.h). A message travels as a
// header (SMessageHeader: its class and a sequence number chosen by the sender), which the
// carrier sends its own way, and a body, which the message writes itself; the receiver hands
// both to a factory (message_factory.h) to rebuild it.
//
//   message->Serialize(stream, pool);   // the body only
//   const io::message::SMessageHeader header = message->GetHeader();
//
// Messages are held by boost::shared_ptr and have no lock of their own.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace io {
namespace message {

struct SMessageHeader {
    uint32_t Class = 0;
    uint64_t Sequence = 0;
};

class IMessage {
public:
    virtual ~IMessage() = default;
    // The message class (message_names.h): 0 generic, 1 exception.
    virtual uint32_t GetClass() const = 0;
    virtual SMessageHeader GetHeader() const = 0;
    // Writes the body to `stream`, taking temporary buffers from `pool`; what was written
    // before a failure stays written.
    virtual void Serialize(io_dev_redirector_t& stream,
                           const boost::shared_ptr<block::bufs_pool_t>& pool) const = 0;
    // Kept for the interface's layout; they do nothing.
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    // "Class: %1, Sequence: %2" with the class name and the sequence number.
    virtual std::string ToString() const = 0;
};

}  // namespace message
}  // namespace io
