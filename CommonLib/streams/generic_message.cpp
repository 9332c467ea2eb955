#include "CommonLib/streams/generic_message.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/message_blob.h"
#include "CommonLib/streams/message_data_numeric.h"
#include "CommonLib/streams/message_guid.h"
#include "CommonLib/streams/message_names.h"
#include "CommonLib/streams/message_strings.h"
#include "CommonLib/streams/serialization_stream.h"

namespace io {
namespace message {

namespace {

using creator_t = CGenericMessage::value_ptr_t (*)();

template <typename T>
CGenericMessage::value_ptr_t create_value() {
    return boost::make_shared<T>();
}

// Indexed by type code; 0 and 1 (the Blob, which needs a pool) have none.
const creator_t kCreators[kMaxMessageDataType + 1] = {
    nullptr,
    nullptr,
    &create_value<Int8>,
    &create_value<UInt8>,
    &create_value<Int16>,
    &create_value<UInt16>,
    &create_value<Int32>,
    &create_value<UInt32>,
    &create_value<Int64>,
    &create_value<UInt64>,
    &create_value<Float32>,
    &create_value<Float64>,
    &create_value<String>,
    &create_value<WString>,
    &create_value<Guid>,
    &create_value<Boolean>,
    &create_value<Time>,
};

// The header-block bytes after L: the identifier, the count and every item's id, type and
// inline value.
uint64_t header_length(const std::map<uint32_t, CGenericMessage::value_ptr_t>& items) {
    uint64_t length = 8;
    for (const auto& item : items) {
        length += 5;
        if (item.second->GetType() != kBlob) {
            length += item.second->GetSize();
        }
    }
    return length;
}

template <typename T>
void put(CSerializationStream& cursor, const T& value) {
    cursor.Write(&value, sizeof value);
}

template <typename T>
T take(CSerializationStream& cursor) {
    T value{};
    cursor.Read(&value, sizeof value);
    return value;
}

}  // namespace

boost::shared_ptr<CGenericMessage> CGenericMessage::Create() {
    return boost::make_shared<CGenericMessage>();
}

void CGenericMessage::Set(uint32_t id, value_ptr_t value) {
    if (!value) {
        throw exc::runtime_exc_t("CGenericMessage::Set(): Incorrect parameter <value: {null}>");
    }
    items_[id] = std::move(value);
}

CGenericMessage::value_ptr_t CGenericMessage::Get(uint32_t id) const {
    const auto found = items_.find(id);
    if (found == items_.end()) {
        throw exc::runtime_exc_t("CGenericMessage::Get(): Key '" + GetMessageFieldName(id) + "' not exists");
    }
    return found->second;
}

CGenericMessage::value_ptr_t CGenericMessage::Find(uint32_t id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? value_ptr_t() : found->second;
}

bool CGenericMessage::Has(uint32_t id) const {
    return items_.count(id) != 0;
}

void CGenericMessage::Remove(uint32_t id) {
    items_.erase(id);
}

uint32_t CGenericMessage::GetSerializedSize() const {
    uint64_t size = 13;
    for (const auto& item : items_) {
        size += 5 + static_cast<uint64_t>(item.second->GetSize());
    }
    return range_cast<uint32_t>(size);
}

void CGenericMessage::Serialize(io_dev_redirector_t& stream, const pool_ptr_t& pool) const {
    const uint64_t length = header_length(items_);
    const boost::shared_ptr<Blob> block = Blob::Create(length + 5, Blob::kZeroFill, pool);
    CSerializationStream cursor(block);
    put(cursor, kMarker);
    put(cursor, static_cast<uint32_t>(length));
    put(cursor, kClassIdentifier);
    put(cursor, range_cast<uint32_t>(items_.size()));
    for (const auto& item : items_) {
        put(cursor, item.first);
        const uint8_t type = item.second->GetType();
        put(cursor, type);
        if (type != kBlob) {
            item.second->Write(cursor);
        }
    }
    write_exact(stream, block->GetData(), block->GetLength());
    for (const auto& item : items_) {
        if (item.second->GetType() == kBlob) {
            item.second->Write(stream);
        }
    }
}

boost::shared_ptr<CGenericMessage> CGenericMessage::Deserialize(io_dev_redirector_t& stream,
                                                                const pool_ptr_t& pool) {
    unsigned char marker = 0;
    read_exact(stream, &marker, sizeof marker);
    if (marker != kMarker) {
        return boost::shared_ptr<CGenericMessage>();
    }
    uint32_t length = 0;
    read_exact(stream, &length, sizeof length);
    if (length == 0) {
        throw exc::runtime_exc_t("Failed to read from stream");
    }
    Blob::check_new_size(length);
    const boost::shared_ptr<Blob> block = Blob::Create(pool);
    block->read_content(stream, length);

    CSerializationStream cursor(block);
    if (take<uint32_t>(cursor) != kClassIdentifier) {
        throw exc::runtime_exc_t(
            "CGenericMessage::Deserialize(): Identifier of {CGenericMessage} class is incorrect");
    }
    const uint32_t count = take<uint32_t>(cursor);
    const boost::shared_ptr<CGenericMessage> message = Create();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = take<uint32_t>(cursor);
        const uint8_t type = take<uint8_t>(cursor);
        const value_ptr_t value = CreateDataItemByType(type, pool);
        if (type == kBlob) {
            value->Read(stream);
        } else {
            value->Read(cursor);
        }
        message->Set(id, value);
    }
    return message;
}

CGenericMessage::value_ptr_t CGenericMessage::CreateDataItemByType(uint8_t type, const pool_ptr_t& pool) {
    if (type > kMaxMessageDataType) {
        throw exc::CKavorInternalError(
            format_message("CGenericMessage::CreateDataItemByType: Failed to create message data item. "
                           "Unknown type specified '{}'.",
                           static_cast<unsigned>(type)));
    }
    if (type == kBlob) {
        return Blob::Create(pool);
    }
    const creator_t creator = kCreators[type];
    if (creator == nullptr) {
        throw exc::CKavorInternalError(format_message(
            "CGenericMessage::CreateDataItemByType: Failed to find a creator for message data item type '{}'",
            static_cast<unsigned>(type)));
    }
    return creator();
}

std::string CGenericMessage::ToString() const {
    return format_message("Class: %1, Sequence: %2", GetMessageClassName(GetClass()), 0);
}

}  // namespace message
}  // namespace io
