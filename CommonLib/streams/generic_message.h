// io::message::CGenericMessage: a self-describing record of typed values (message_data.h) keyed
// by 32-bit field ids (names in message_names.h), with a compact binary body:
//
//   auto message = io::message::CGenericMessage::Create();
//   message->Set(0x09540001, io::message::UInt32::Create(7));          // MessageId
//   message->Set(0x09540007, io::message::Blob::Create(data, size));   // Buffer
//   message->Serialize(stream, pool);
//   boost::shared_ptr<io::message::CGenericMessage> copy =
//       io::message::CGenericMessage::Deserialize(stream, pool);
//
// Body (little-endian): the marker EE; L, the u32 count of the header-block bytes after it;
// the class identifier 0x7783710F; the u32 item count; per item in ascending id order the u32
// id, the u8 type code and, except for a Blob, the value's wire form. Then the Blob payloads
// (u32 length and bytes) in ascending id order. L = 8 + the sum of (5 + inline size), a Blob's
// inline size being 0. The header block is assembled in one pooled buffer and written at once;
// Blob payloads go between their own buffers and the stream without a copy.
//
// The header of a generic message is always class 0, sequence 0. The message shares its value
// objects: Set keeps the pointer given, Get hands out the same object. No lock: changes must
// not run concurrently with each other or with any read of the same message.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/message.h"
#include "CommonLib/streams/message_data.h"

namespace io {
namespace message {

class CGenericMessage : public IMessage {
public:
    using value_ptr_t = boost::shared_ptr<IMessageData>;
    using pool_ptr_t = boost::shared_ptr<block::bufs_pool_t>;

    static constexpr unsigned char kMarker = 0xEE;
    static constexpr uint32_t kClassIdentifier = 0x7783710F;

    static boost::shared_ptr<CGenericMessage> Create();

    // Stores `value` under `id`, replacing any value there (whatever its type). An empty value
    // raises exc::runtime_exc_t "CGenericMessage::Set(): Incorrect parameter <value: {null}>"
    // and leaves the message unchanged.
    void Set(uint32_t id, value_ptr_t value);
    // The value under `id`; a missing id raises exc::runtime_exc_t "CGenericMessage::Get():
    // Key '" + GetMessageFieldName(id) + "' not exists".
    value_ptr_t Get(uint32_t id) const;
    // The value under `id`, or an empty pointer.
    value_ptr_t Find(uint32_t id) const;
    bool Has(uint32_t id) const;
    // Removes the item when present.
    void Remove(uint32_t id);
    const std::map<uint32_t, value_ptr_t>& items() const { return items_; }

    // The body's byte count: 13 + the sum of (5 + the value's wire size); the cast error when
    // it exceeds 4294967295.
    uint32_t GetSerializedSize() const;

    // Writes the body. A short write raises the exact-write error (what was written stays); a
    // header block above Blob::kMaxSize bytes the blob creation error.
    void Serialize(io_dev_redirector_t& stream, const pool_ptr_t& pool) const override;

    // Reads one body. A first byte other than EE gives an empty pointer, having consumed that
    // byte only. Errors (nothing returned, the stream left where reading stopped):
    //   L = 0                    "Failed to read from stream"
    //   L above Blob::kMaxSize   the blob creation error (nothing reserved)
    //   wrong identifier         "CGenericMessage::Deserialize(): Identifier of {CGenericMessage}
    //                            class is incorrect"
    //   header block too short   the cursor's "not enough data" error
    //   stream too short         the exact-read error
    //   values                   their own errors (negative counts, sizes, type codes)
    // The header block and Blob payloads are read in pieces of at most 1 MiB, so a length
    // alone reserves nothing. A later item with an id already read replaces the earlier one;
    // bytes left in the header block after the last item are ignored.
    static boost::shared_ptr<CGenericMessage> Deserialize(io_dev_redirector_t& stream,
                                                          const pool_ptr_t& pool);

    // A new value of type code `type` with its empty value; a Blob is bound to `pool` (an empty
    // pool fails there). Code 0 raises exc::CKavorInternalError "CGenericMessage::
    // CreateDataItemByType: Failed to find a creator for message data item type '0'", a code
    // above 16 "CGenericMessage::CreateDataItemByType: Failed to create message data item.
    // Unknown type specified '%1'.".
    static value_ptr_t CreateDataItemByType(uint8_t type, const pool_ptr_t& pool);

    uint32_t GetClass() const override { return 0; }
    SMessageHeader GetHeader() const override { return SMessageHeader(); }
    // "Class: Generic message, Sequence: 0"; the items are not listed.
    std::string ToString() const override;

private:
    std::map<uint32_t, value_ptr_t> items_;
};

}  // namespace message
}  // namespace io
