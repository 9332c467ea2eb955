// io::message::CMessageDeserializationContext: the registry of message factories by message
// class, kept by the common-library context for the life of the process. It starts with the
// generic message factory under classes 0 and 1:
//
//   auto registry = CCommonLibCtx::Instance()->GetMessageDeserializationContext();
//   registry->GetFactory(header.Class)->Create(header, stream, pool);
//
// Thread-safety: one mutex guards the map, held for each lookup or insertion only; the
// factories handed out are shared and stateless.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/message_factory.h"

namespace io {
namespace message {

class CMessageDeserializationContext {
public:
    using factory_ptr_t = boost::shared_ptr<IMessageFactory>;

    // Registers one shared CGenericMessageFactory under classes 0 and 1.
    CMessageDeserializationContext();
    CMessageDeserializationContext(const CMessageDeserializationContext&) = delete;
    CMessageDeserializationContext& operator=(const CMessageDeserializationContext&) = delete;

    // Adds `factory` for `message_class`. A class that has one raises exc::runtime_exc_t
    // "Message factory is already registered for message type [%1]" (the class name) and
    // leaves the map unchanged.
    void RegisterFactory(uint32_t message_class, factory_ptr_t factory);
    // The class's factory, or an empty pointer.
    factory_ptr_t FindFactory(uint32_t message_class) const;
    // The class's factory; none raises exc::runtime_exc_t "Message factory is not registered
    // for message class [%1]" (the class name).
    factory_ptr_t GetFactory(uint32_t message_class) const;

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, factory_ptr_t> factories_;  // guarded by mutex_
};

}  // namespace message
}  // namespace io
