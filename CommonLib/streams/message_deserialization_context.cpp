/*
 * Finds message factories by class number in one map, which the constructor seeds and
 * RegisterFactory extends. Nothing here replaces or removes an entry, so a class keeps the factory
 * it first got.
 */
#include "CommonLib/streams/message_deserialization_context.h"

#include <utility>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/message_names.h"

namespace io {
namespace message {

// Takes no lock, as no other thread can hold the object yet.
CMessageDeserializationContext::CMessageDeserializationContext() {
    const factory_ptr_t generic = CGenericMessageFactory::Create();
    factories_[kGenericMessageClass] = generic;
    factories_[kExceptionMessageClass] = generic;
}

void CMessageDeserializationContext::RegisterFactory(uint32_t message_class, factory_ptr_t factory) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The check and the insertion share one lock hold, so of two threads adding the same class
    // only one succeeds.
    if (factories_.count(message_class) != 0) {
        throw exc::runtime_exc_t("Message factory is already registered for message type [%1]",
                                 GetMessageClassName(message_class));
    }
    factories_[message_class] = std::move(factory);
}

CMessageDeserializationContext::factory_ptr_t CMessageDeserializationContext::FindFactory(
    uint32_t message_class) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = factories_.find(message_class);
    return found == factories_.end() ? factory_ptr_t() : found->second;
}

CMessageDeserializationContext::factory_ptr_t CMessageDeserializationContext::GetFactory(
    uint32_t message_class) const {
    // Called without the lock: FindFactory takes the mutex itself, and std::mutex must not be
    // locked twice by one thread.
    factory_ptr_t factory = FindFactory(message_class);
    if (!factory) {
        throw exc::runtime_exc_t("Message factory is not registered for message class [%1]",
                                 GetMessageClassName(message_class));
    }
    return factory;
}

}  // namespace message
}  // namespace io
