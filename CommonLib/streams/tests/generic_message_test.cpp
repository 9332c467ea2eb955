/*
 * Pins down the byte layout of the messages, how they are rebuilt from a stream and the exact
 * error texts. Typically a message is serialized with body_of, and the bytes are either compared
 * as hex or fed back through stream_of to Deserialize or a factory. A generic message body carries
 * its own marker, length and typed items; an exception message body is a length and a blob, and
 * its sequence number travels in the header. The last test covers the lookup of class and field
 * names, the latter from several threads at once.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/exception_message.h"
#include "CommonLib/streams/generic_message.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/message_blob.h"
#include "CommonLib/streams/message_data_numeric.h"
#include "CommonLib/streams/message_deserialization_context.h"
#include "CommonLib/streams/message_guid.h"
#include "CommonLib/streams/message_names.h"
#include "CommonLib/streams/message_strings.h"
#include "CommonLib/streams/tests/message_bytes.h"
#include "CommonLib/text/hex_text.h"
#include "short_dev.h"
#include "tests/support/what_of.h"

namespace {

using namespace io::message;
using byte_array_t = test_support::message_bytes_t;
using mem_stream_t = test_support::message_stream_t;
using test_support::new_pool;
using test_support::spaced_hex;
using test_support::stream_of;
using test_support::what_of;

constexpr uint32_t kMessageId = 0x09540001;
constexpr uint32_t kBuffer = 0x09540007;

// The spaced hex text as bytes.
std::string bytes_of(const std::string& hex) {
    std::string bytes;
    // Steps over two digits and a separator; the last pair needs no separator after it, so "ee 08"
    // is read at i = 0 and 3 and gives two bytes, and an empty text gives none.
    for (size_t i = 0; i + 2 <= hex.size(); i += 3) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string body_of(const IMessage& message) {
    mem_stream_t out;
    message.Serialize(out, new_pool());
    const byte_array_t& bytes = *out.get_buffer();
    return std::string(bytes.begin(), bytes.end());
}

boost::shared_ptr<Blob> blob_of(const std::string& bytes) {
    const auto blob = Blob::Create(bytes.size(), Blob::kNoFill, new_pool());
    std::memcpy(blob->GetData(), bytes.data(), bytes.size());
    return blob;
}

// The first line of the text of what `call` throws.
std::string first_line(const std::function<void()>& call) {
    const std::string what = what_of(call);
    // Without a newline, find gives npos and the whole text is returned.
    return what.substr(0, what.find('\n'));
}

}  // namespace

TEST(CGenericMessage, WritesItsBodyInTheFixedLayout) {
    const auto empty = CGenericMessage::Create();
    // One marker byte, a little-endian length of 8, four identifier bytes and an item count of 0:
    // 1 + 4 + 8 = 13 bytes.
    EXPECT_EQ(spaced_hex(body_of(*empty)), "ee 08 00 00 00 0f 71 83 77 00 00 00 00");
    EXPECT_EQ(empty->GetSerializedSize(), 13u);

    const auto message = CGenericMessage::Create();
    message->Set(kBuffer, blob_of("abc"));
    message->Set(kMessageId, UInt32::Create(7));
    const std::string body = body_of(*message);
    // An item is a 4-byte id, a type byte and its value. The length 0x16 is 22 = 8 + 9 for the
    // UInt32 item + 5 for the id and type of the Blob; the Blob's own length and bytes (4 + 3)
    // follow uncounted. GetSerializedSize does include them: 5 + 22 + 7 = 34.
    EXPECT_EQ(spaced_hex(body),
              "ee 16 00 00 00 0f 71 83 77 02 00 00 00 01 00 54 09 07 07 00 00 00 07 00 54 09 01 03 00 00 00 "
              "61 62 63");
    EXPECT_EQ(message->GetSerializedSize(), body.size());

    // Ascending unsigned ids whatever the order of Set; a Blob of length 0 still has its payload.
    const auto ordered = CGenericMessage::Create();
    ordered->Set(0x0B000001, Blob::Create(new_pool()));
    ordered->Set(0x09540019, Boolean::Create(true));
    // The length 0x13 is 19 = 8 + 6 for the Boolean + 5 for the Blob's id and type. The four zero
    // bytes at the end are the Blob's length, outside that count.
    EXPECT_EQ(spaced_hex(body_of(*ordered)),
              "ee 13 00 00 00 0f 71 83 77 02 00 00 00 19 00 54 09 0f 01 01 00 00 0b 01 00 00 00 00");
}

TEST(CGenericMessage, OneValueOfEachTypeRoundTrips) {
    const auto pool = new_pool();
    const auto message = CGenericMessage::Create();
    message->Set(1, blob_of(std::string(70000, 'z')));  // beyond the pool's smallest block
    // A wrong width or sign would change these integers: 255 is negative as a signed byte, -70000
    // does not fit 16 bits and -5000000000 does not fit 32.
    message->Set(2, Int8::Create(-5));
    message->Set(3, UInt8::Create(255));
    message->Set(4, Int16::Create(-300));
    message->Set(5, UInt16::Create(65535));
    message->Set(6, Int32::Create(-70000));
    message->Set(7, UInt32::Create(4000000000u));
    message->Set(8, Int64::Create(-5000000000ll));
    message->Set(9, UInt64::Create(18000000000000000000ull));
    message->Set(10, Float32::Create(-0.25f));
    // Too small for a 32-bit float, which would turn it into 0.
    message->Set(11, Float64::Create(3.0e-300));
    // The explicit length of 9 keeps the zero byte; taken as a plain C string the text would end
    // after "with".
    message->Set(12, String::Create(std::string("with\0zero", 9)));
    message->Set(13, WString::Create(L"\u0416\u00e9"));
    message->Set(14, Guid::Create(guid::guid_t("{00112233-4455-6677-8899-aabbccddeeff}")));
    message->Set(15, Boolean::Create(false));
    message->Set(16, Time::Create(0x8000000000000001ull));
    const std::string body = body_of(*message);

    mem_stream_t in = stream_of(body);
    const auto back = CGenericMessage::Deserialize(in, pool);
    ASSERT_TRUE(back);
    EXPECT_EQ(in.remaining(), 0u);
    ASSERT_EQ(back->items().size(), message->items().size());
    for (const auto& item : message->items()) {
        SCOPED_TRACE(item.second->ToString());
        const auto value = back->Get(item.first);
        EXPECT_EQ(value->GetType(), item.second->GetType());
        EXPECT_EQ(value->ToString(), item.second->ToString());
    }
    const auto blob = boost::dynamic_pointer_cast<Blob>(back->Get(1));
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::string(blob->GetData(), blob->GetLength()), std::string(70000, 'z'));
    EXPECT_EQ(boost::dynamic_pointer_cast<String>(back->Get(12))->GetValue(), std::string("with\0zero", 9));
    // Serializing the copy again must give the same bytes, which also covers differences that the
    // text forms compared above might hide.
    EXPECT_EQ(body_of(*back), body);
}

TEST(CGenericMessage, ReadingStopsAtTheMarkerAndRefusesBrokenBodies) {
    const auto pool = new_pool();
    mem_stream_t other = stream_of("\x01\x02");
    EXPECT_FALSE(CGenericMessage::Deserialize(other, pool));
    // A first byte other than 0xee yields a null message without a throw, but that byte is gone
    // from the stream: one of two is left.
    EXPECT_EQ(other.remaining(), 1u);

    struct case_t {
        const char* hex;
        const char* error;  // the first line
    };
    // A count of 1 with no item after it fails inside the 8 bytes already read. The length
    // 0x7ffffffb = 2147483643 equals the maximum blob size and is still refused, so the limit
    // itself is not allowed. Types 0 and 17 are both refused, with different errors. The Blob row
    // promises 5 bytes and has 1; as Blob contents lie outside the counted length of 13, it is the
    // stream that runs short, not the buffer.
    const case_t cases[] = {
        {"", "Failed to retrieve value from the binary stream: received less bytes (0) than expected (1)."},
        {"ee 00 00 00 00", "Failed to read from stream"},
        {"ee 08 00 00 00 0f 71 83 77 01 00 00 00",
         "CSerializationStream::Read(): Failed to read from buffer, not enough data"},
        {"ee 08 00 00 00 0f 71 83 78 00 00 00 00",
         "CGenericMessage::Deserialize(): Identifier of {CGenericMessage} class is incorrect"},
        {"ee 08 00 00 00 0f 71 83",
         "Failed to retrieve value from the binary stream: received less bytes (3) than expected (8)."},
        {"ee fb ff ff 7f", "Failed to create blob. Max blob size: [2147483643], New blob size: [2147483643]"},
        {"ee 0d 00 00 00 0f 71 83 77 01 00 00 00 01 00 00 00 00",
         "CGenericMessage::CreateDataItemByType: Failed to find a creator for message data item type '0'"},
        {"ee 0d 00 00 00 0f 71 83 77 01 00 00 00 01 00 00 00 11",
         "CGenericMessage::CreateDataItemByType: Failed to create message data item. Unknown type specified "
         "'17'."},
        {"ee 0d 00 00 00 0f 71 83 77 01 00 00 00 01 00 00 00 01 05 00 00 00 61",
         "Failed to retrieve value from the binary stream: received less bytes (1) than expected (5)."},
        {"ee 11 00 00 00 0f 71 83 77 01 00 00 00 01 00 00 00 0c ff ff ff ff",
         "String::Read(): Failed to read string with negative length"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.hex);
        mem_stream_t in = stream_of(bytes_of(c.hex));
        EXPECT_EQ(first_line([&] { CGenericMessage::Deserialize(in, pool); }), c.error);
    }
}

TEST(CGenericMessage, LaterItemsReplaceEarlierOnesAndLeftoverBytesAreIgnored) {
    // Two items with id 1 (UInt8 1, then UInt8 2), then two bytes after the last item.
    mem_stream_t in = stream_of(
        bytes_of("ee 16 00 00 00 0f 71 83 77 02 00 00 00 01 00 00 00 03 01 01 00 00 00 03 02 aa bb"));
    const auto message = CGenericMessage::Deserialize(in, new_pool());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->items().size(), 1u);
    EXPECT_EQ(message->Get(1)->ToString(), "(UInt8) 2");
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(CGenericMessage, ItemsAreSharedReplacedAndLookedUpByName) {
    const auto message = CGenericMessage::Create();
    const auto id = UInt32::Create(1);
    message->Set(kMessageId, id);
    // Compares pointers: the message holds the very object it was given, so a change made to that
    // object elsewhere would show here.
    EXPECT_EQ(message->Get(kMessageId), id);
    message->Set(kMessageId, String::Create("x"));
    EXPECT_EQ(message->Get(kMessageId)->GetType(), kString);
    EXPECT_TRUE(message->Has(kMessageId));
    message->Remove(kMessageId);
    message->Remove(kMessageId);
    // Find answers a missing id with null, where Get throws.
    EXPECT_FALSE(message->Find(kMessageId));

    EXPECT_EQ(what_of([&] { message->Get(kMessageId); }),
              "CGenericMessage::Get(): Key 'MessageId' not exists");
    EXPECT_EQ(what_of([&] { message->Get(1); }),
              "CGenericMessage::Get(): Key 'Unknown[0x00000001]' not exists");
    EXPECT_EQ(what_of([&] { message->Set(1, nullptr); }),
              "CGenericMessage::Set(): Incorrect parameter <value: {null}>");
    EXPECT_FALSE(message->Has(1));
    EXPECT_EQ(message->ToString(), "Class: Generic message, Sequence: 0");
}

TEST(CGenericMessage, AShortWriteFailsWithTheExactWriteError) {
    const auto device = boost::make_shared<test_support::short_dev_t>(5);
    io::binary_stream_tt stream(device);
    // The 13 expected bytes are the whole empty message, so Serialize hands it over in a single
    // write.
    EXPECT_EQ(what_of([&] { CGenericMessage::Create()->Serialize(stream, new_pool()); }),
              "Failed to write value to the binary stream: written less bytes (5) than expected (13).");
}

TEST(MessageFactories, RebuildMessagesByClass) {
    const auto pool = new_pool();
    const CMessageDeserializationContext registry;
    const auto factory = registry.GetFactory(0);
    EXPECT_EQ(registry.GetFactory(1), factory);

    const auto message = CGenericMessage::Create();
    message->Set(kMessageId, UInt32::Create(9));
    mem_stream_t in = stream_of(body_of(*message));
    const auto rebuilt =
        boost::dynamic_pointer_cast<CGenericMessage>(factory->Create(SMessageHeader(), in, pool));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->Get(kMessageId)->ToString(), "(UInt32) 9");

    // The sequence number 42 is not part of this body; the factory takes it from the header filled
    // in below.
    mem_stream_t exception_body = stream_of(body_of(*CExceptionMessage::Create("disk full", 42)));
    SMessageHeader header;
    header.Class = 1;
    header.Sequence = 42;
    const auto exception = factory->Create(header, exception_body, pool);
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->ToString(), "Class: Exception message, Sequence: 42");
    EXPECT_EQ(exception->GetHeader().Class, 1u);
    EXPECT_EQ(exception->GetHeader().Sequence, 42u);

    struct case_t {
        uint32_t message_class;
        uint64_t sequence;
        const char* error;
    };
    const case_t cases[] = {
        {0, 5, "Invalid generic message sequence number: 5\n--tr:Failed to deserialize generic message"},
        {2, 0,
         "Invalid message class: Unknown message class (2)\n--tr:Failed to deserialize generic message"},
        {106, 0, "Invalid message class: NAS Proxy message\n--tr:Failed to deserialize generic message"},
        {0, 0, "Failed to read from stream\n--tr:Failed to deserialize generic message"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.error);
        SMessageHeader bad;
        bad.Class = c.message_class;
        bad.Sequence = c.sequence;
        // This body is unreadable for every row. The first three fail on sequence or class, so the
        // header is checked before the body; the last has a valid header and gets as far as the
        // body.
        mem_stream_t zero_length = stream_of(bytes_of("ee 00 00 00 00"));
        EXPECT_EQ(what_of([&] { factory->Create(bad, zero_length, pool); }), c.error);
    }
}

TEST(MessageFactories, RegistryRefusesDoublesAndNamesMissingClasses) {
    CMessageDeserializationContext registry;
    const auto factory = CGenericMessageFactory::Create();
    EXPECT_EQ(what_of([&] { registry.RegisterFactory(0, factory); }),
              "Message factory is already registered for message type [Generic message]");
    EXPECT_FALSE(registry.FindFactory(106));
    EXPECT_EQ(what_of([&] { registry.GetFactory(106); }),
              "Message factory is not registered for message class [NAS Proxy message]");
    registry.RegisterFactory(106, factory);
    EXPECT_EQ(registry.GetFactory(106), factory);
}

TEST(CExceptionMessage, CarriesTheExceptionAcrossAndRegeneratesIt) {
    exc::runtime_exc_t original("Share %1 is busy", "tank/a");
    original.set_code(16);
    const auto message = CExceptionMessage::Create(original, 42);
    mem_stream_t in = stream_of(body_of(*message));
    const auto received = CExceptionMessage::Deserialize(in, 42, new_pool());

    try {
        received->Rethrow();
        FAIL() << "nothing thrown";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(),
                     "Share tank/a is busy\n--tr:Regenerating unhandled exception (from remote side). "
                     "Message sequence "
                     "number: [42]");
        EXPECT_EQ(e.get_code(), 16);
    }
    // The trace line was added to the thrown exception alone; the message still gives the original
    // text.
    EXPECT_EQ(std::string(received->GetException()->what()), "Share tank/a is busy");

    // Two bytes cannot hold an exception, yet building and serializing the message work; the error
    // comes when Rethrow or GetException decodes the blob. Rethrow adds its trace line to that
    // error too.
    const CExceptionMessage damaged(boost::make_shared<byte_array_t>(2, '\0'), 7);
    // A 4-byte length of 2, then the two bytes; the sequence number 7 does not appear.
    EXPECT_EQ(spaced_hex(body_of(damaged)), "02 00 00 00 00 00");
    EXPECT_EQ(
        what_of([&] { damaged.Rethrow(); }),
        "Exception blob is too small\n--tr:Regenerating unhandled exception (from remote side). Message "
        "sequence number: [7]");
    EXPECT_EQ(what_of([&] { damaged.GetException(); }), "Exception blob is too small");

    const CExceptionMessage empty(boost::make_shared<byte_array_t>(), 0);
    EXPECT_EQ(spaced_hex(body_of(empty)), "00 00 00 00");
}

TEST(MessageNames, ClassesAndFieldsHaveTheirNames) {
    struct class_case_t {
        uint32_t message_class;
        const char* name;
    };
    const class_case_t classes[] = {
        {0, "Generic message"},
        {1, "Exception message"},
        {100, "NAS Main extent message"},
        {105, "NAS Secondary Data extent message"},
        {107, "NAS Master message"},
        {2, "Unknown message class (2)"},
        {108, "Unknown message class (108)"},
    };
    for (const class_case_t& c : classes) {
        EXPECT_EQ(GetMessageClassName(c.message_class), c.name);
    }

    struct field_case_t {
        uint32_t id;
        const char* name;
    };
    // Ids at the edges of a range: 0x09540019 has a name, 0x0954001A and 0x09540000 do not. An
    // unnamed id is shown as eight lowercase hex digits, leading zeros included.
    const field_case_t fields[] = {
        {0x09540001, "MessageId"},
        {0x09540019, "DebugTrace"},
        {0x0954001A, "Unknown[0x0954001a]"},
        {0x09540000, "Unknown[0x09540000]"},
        {0x0A000001, "NAS_MessageType"},
        {0x0A00000A, "NAS_CompressedRawData"},
        {0x0B000016, "DirectoryMountBrowserErrorCode"},
        {0x0B000025, "IsDirectory"},
        {0x0B000026, "Unknown[0x0b000026]"},
        {0x0C000001, "DeleteFlag"},
        {1, "Unknown[0x00000001]"},
    };
    // The first lookups race to fill the table; each must see it whole.
    std::vector<std::thread> threads;
    // One result list per thread, all created before the first thread starts, so the threads need
    // no lock and the references they hold stay valid.
    std::vector<std::vector<std::string>> seen(8);
    for (auto& names : seen) {
        threads.emplace_back([&names, &fields] {
            for (const field_case_t& c : fields) {
                names.push_back(GetMessageFieldName(c.id));
            }
        });
    }
    // Joining comes before the lists are read, and before the locals captured by reference go out
    // of scope.
    for (std::thread& t : threads) {
        t.join();
    }
    for (const auto& names : seen) {
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i], fields[i].name);
        }
    }
}
