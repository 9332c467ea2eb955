/*
 * Pins down the wire form, text form and failure behaviour of the message value types, the blob's
 * buffer handling and the bounds of the serialization cursor. Values travel two ways, through a
 * growing memory stream and through a cursor over a fixed block, and both must produce and accept
 * the same bytes. Input is built by hand from a 32-bit count followed by data, which lets a test
 * claim far more than it delivers. Each test makes its own buffer pool and shares nothing with the
 * others.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/exception_message.h"
#include "CommonLib/streams/generic_message.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/message_blob.h"
#include "CommonLib/streams/message_data_numeric.h"
#include "CommonLib/streams/message_guid.h"
#include "CommonLib/streams/message_strings.h"
#include "CommonLib/streams/serialization_stream.h"
#include "CommonLib/streams/tests/message_bytes.h"
#include "CommonLib/text/hex_text.h"
#include "allocation_cap.h"
#include "tests/support/what_of.h"

namespace {

using namespace io::message;
using byte_array_t = test_support::message_bytes_t;
using mem_stream_t = test_support::message_stream_t;
using test_support::new_pool;
using test_support::spaced_hex;
using test_support::stream_of;
using test_support::what_of;

std::string written(const IMessageData& value) {
    mem_stream_t out;
    value.Write(out);
    const byte_array_t& bytes = *out.get_buffer();
    return std::string(bytes.begin(), bytes.end());
}

// The wire form written into a header block of exactly GetSize bytes.
std::string written_to_block(const IMessageData& value) {
    const auto block = Blob::Create(value.GetSize(), Blob::kZeroFill, new_pool());
    CSerializationStream cursor(block);
    value.Write(cursor);
    // Nothing left over proves that GetSize matches what Write produces: a size too large leaves
    // bytes here, and one too small makes the cursor throw.
    EXPECT_EQ(cursor.remaining(), 0u);
    return std::string(block->GetData(), block->GetLength());
}

boost::shared_ptr<Blob> block_of(const std::string& bytes) {
    // No fill is needed because the copy below covers every byte of the block.
    const auto block = Blob::Create(bytes.size(), Blob::kNoFill, new_pool());
    std::memcpy(block->GetData(), bytes.data(), bytes.size());
    return block;
}

std::string le32(uint32_t value) {
    // Copies the integer as it lies in memory, so the result is little-endian on a little-endian
    // host, which the expected wire bytes assume.
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

}  // namespace

TEST(MessageValues, EachTypeWritesItsFormAndReadsItBackOnBothPaths) {
    const auto pool = new_pool();
    const auto blob = Blob::Create(3, Blob::kZeroFill, pool);
    std::memcpy(blob->GetData(), "abc", 3);
    struct case_t {
        boost::shared_ptr<IMessageData> value;
        uint8_t type;
        const char* wire;  // spaced hex
        const char* text;
    };
    // Numbers are little-endian: 0x1234 becomes "34 12" and prints as 4660. Blob and String start
    // with a 32-bit byte count, WString with a count of characters that take two bytes each, so
    // two characters make 4 + 4 bytes. In a Guid the first three groups are byte-swapped and the
    // last eight bytes keep their order.
    const case_t cases[] = {
        {blob, kBlob, "03 00 00 00 61 62 63", "(Blob) Length = 3, Capacity = 3"},
        {Int8::Create(-5), kInt8, "fb", "(Int8) -5"},
        {UInt8::Create(200), kUInt8, "c8", "(UInt8) 200"},
        {Int16::Create(-2), kInt16, "fe ff", "(Int16) -2"},
        {UInt16::Create(0x1234), kUInt16, "34 12", "(UInt16) 4660"},
        {Int32::Create(-1), kInt32, "ff ff ff ff", "(Int32) -1"},
        {UInt32::Create(7), kUInt32, "07 00 00 00", "(UInt32) 7"},
        {Int64::Create(-3), kInt64, "fd ff ff ff ff ff ff ff", "(Int64) -3"},
        {UInt64::Create(0x0102030405060708ull), kUInt64, "08 07 06 05 04 03 02 01",
         "(UInt64) 72623859790382856"},
        {Float32::Create(1.5f), kFloat32, "00 00 c0 3f", "(Float32) 1.500000"},
        {Float64::Create(1.5), kFloat64, "00 00 00 00 00 00 f8 3f", "(Float64) 1.50000000000000"},
        {String::Create("a\"b"), kString, "03 00 00 00 61 22 62", "(String) \"a\"b\""},
        {WString::Create(L"\u00e9x"), kWString, "02 00 00 00 e9 00 78 00", "(WString) \"\xc3\xa9x\""},
        {Guid::Create(guid::guid_t("{00112233-4455-6677-8899-aabbccddeeff}")), kGuid,
         "33 22 11 00 55 44 77 66 88 99 aa bb cc dd ee ff", "(Guid) {00112233-4455-6677-8899-aabbccddeeff}"},
        {Boolean::Create(true), kBoolean, "01", "(Boolean) true"},
        {Time::Create(255), kTime, "ff 00 00 00 00 00 00 00", "(Time) 00000000000000ff"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value->GetType(), c.type);
        EXPECT_EQ(c.value->ToString(), c.text);
        const std::string wire = written(*c.value);
        EXPECT_EQ(spaced_hex(wire), c.wire);
        // The announced size has to equal the real one for each type, since a block of that size
        // is what the value is written into next.
        EXPECT_EQ(c.value->GetSize(), wire.size());
        EXPECT_EQ(written_to_block(*c.value), wire);

        // Both read paths give the value back, and leave nothing unread.
        const auto from_stream = CGenericMessage::CreateDataItemByType(c.type, pool);
        mem_stream_t in = stream_of(wire);
        from_stream->Read(in);
        EXPECT_EQ(in.remaining(), 0u);
        EXPECT_EQ(from_stream->ToString(), c.text);

        CSerializationStream cursor(block_of(wire));
        const auto from_block = CGenericMessage::CreateDataItemByType(c.type, pool);
        // The target is a new item made from the type number alone, so matching text can only come
        // from the bytes just read.
        from_block->Read(cursor);
        EXPECT_EQ(cursor.remaining(), 0u);
        EXPECT_EQ(from_block->ToString(), c.text);
    }
}

TEST(MessageValues, ReadingNormalisesWhatTheWireAllows) {
    const auto pool = new_pool();
    Boolean flag;
    mem_stream_t two = stream_of("\x02");
    flag.Read(two);
    EXPECT_TRUE(flag.GetValue());
    // Any trace of the 2 is gone after reading: the flag holds true and is written back as 1.
    EXPECT_EQ(spaced_hex(written(flag)), "01");

    // Characters above U+FFFF keep their low 16 bits only.
    const WString wide(L"\U0001F600");
    // The count is 1, so the character is one element of the wide string, and 0x1F600 is cut to
    // 0xF600, written as "00 f6". Reading therefore gives a different character back.
    EXPECT_EQ(spaced_hex(written(wide)), "01 00 00 00 00 f6");
    WString back;
    mem_stream_t in = stream_of(written(wide));
    back.Read(in);
    EXPECT_EQ(back.GetValue(), std::wstring(1, L'\uF600'));

    String text("old");
    mem_stream_t empty = stream_of(le32(0));
    text.Read(empty);
    // A count of zero is a valid string and replaces the old value, in contrast to a negative
    // count, which leaves it alone.
    EXPECT_EQ(text.GetValue(), "");

    EXPECT_EQ(spaced_hex(written(Guid())), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(MessageValues, NegativeStringCountsFailAndKeepTheValue) {
    // All bits set is -1 when the count is taken as a signed 32-bit number. The check has to come
    // before the value is touched, or "kept" would be lost.
    const std::string minus_one = le32(0xFFFFFFFF);
    String text("kept");
    mem_stream_t a = stream_of(minus_one);
    EXPECT_EQ(what_of([&] { text.Read(a); }), "String::Read(): Failed to read string with negative length");
    EXPECT_EQ(text.GetValue(), "kept");

    WString wide(L"kept");
    CSerializationStream cursor(block_of(minus_one));
    EXPECT_EQ(what_of([&] { wide.Read(cursor); }),
              "WString::Read(): Failed to read string with negative length");
    EXPECT_EQ(wide.GetValue(), L"kept");
}

TEST(MessageValues, EmptyBlobHasNoBufferAndAnEmptyForm) {
    const auto pool = new_pool();
    Blob empty(0, Blob::kZeroFill, pool);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetCapacity(), 0u);
    EXPECT_EQ(empty.ToString(), "(Blob) Length = 0, Capacity = 0");
    EXPECT_EQ(spaced_hex(written(empty)), "00 00 00 00");
    // Without a buffer there is nothing to hand over, so Detach returns an empty pointer.
    EXPECT_FALSE(empty.Detach());
}

TEST(MessageValues, BlobResizeReserveAndDetachKeepTheirBuffer) {
    const auto pool = new_pool();
    Blob blob(100, Blob::kZeroFill, pool);
    const char* const data = blob.GetData();

    blob.Resize(10);
    EXPECT_EQ(blob.GetLength(), 10u);
    EXPECT_EQ(blob.GetCapacity(), 100u);
    // Shrinking changes the length only. The same address and the capacity of 100 show that no new
    // block was taken, so pointers into the data stay valid here.
    EXPECT_EQ(blob.GetData(), data);

    blob.Reserve(50);  // already enough
    EXPECT_EQ(blob.GetCapacity(), 100u);
    EXPECT_EQ(blob.GetLength(), 10u);

    std::memcpy(blob.GetData(), "0123456789", 10);
    blob.Resize(300);  // grows, keeping the bytes
    EXPECT_EQ(std::string(blob.GetData(), 10), "0123456789");
    EXPECT_EQ(blob.GetCapacity(), 300u);

    blob.Resize(4);
    const boost::shared_ptr<io::block::CPooledBuf> detached = blob.Detach();
    ASSERT_TRUE(detached);
    // The detached buffer carries the blob's length of 4, not the 300 bytes of capacity behind it.
    // The blob gives up its buffer entirely and is left empty.
    EXPECT_EQ(detached->GetSize(), 4u);
    EXPECT_EQ(std::string(detached->GetData(), 4), "0123");
    EXPECT_EQ(blob.GetLength(), 0u);
    EXPECT_EQ(blob.GetData(), nullptr);

    Blob other(pool);
    other.Reserve(20);
    EXPECT_EQ(other.GetCapacity(), 20u);
    EXPECT_EQ(other.GetLength(), 0u);
    // A resize to zero releases even reserved space, unlike the shrink to 10 above, which kept its
    // capacity.
    other.Resize(0);
    EXPECT_EQ(other.GetCapacity(), 0u);
}

TEST(MessageValues, BlobLimitsAndMissingPoolsAreRefused) {
    const auto pool = new_pool();
    Blob blob(pool);
    const uint64_t too_big = Blob::kMaxSize + 1;
    struct case_t {
        std::function<void()> call;
        const char* message;
    };
    // The message line; the internal-error marker and the stack follow as trace lines.
    const case_t cases[] = {
        {[&] { Blob(too_big, Blob::kNoFill, pool); },
         "Failed to create blob. Max blob size: [2147483643], New blob size: [2147483643]"},
        {[&] { Blob(3000000000ull, Blob::kZeroFill, pool); },
         "Failed to create blob. Max blob size: [2147483643], New blob size: [3000000000]"},
        {[&] { blob.Resize(too_big); },
         "Failed to resize buffer. Max blob size: [2147483643], New blob size: [2147483643]"},
        {[&] { blob.Reserve(too_big); },
         "Failed to reserve buffer. Max blob size: [2147483643], Reserve size: [2147483643]"},
        {[&] { Blob(boost::shared_ptr<io::block::bufs_pool_t>()); },
         "boost::shared_ptr<io::block::bufs_pool_t> is null"},
        {[&] { Blob(boost::shared_ptr<io::block::CPooledBuf>(), 0); },
         "boost::shared_ptr<io::block::bufs_pool_t> is null"},
        {[&] { CGenericMessage::CreateDataItemByType(kBlob, boost::shared_ptr<io::block::bufs_pool_t>()); },
         "boost::shared_ptr<io::block::bufs_pool_t> is null"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string what = what_of(c.call);
        // Only the first line is compared, as the rest holds trace lines. The marker is searched
        // with its leading line break, so it must begin a line of its own.
        EXPECT_EQ(what.substr(0, what.find('\n')), c.message);
        EXPECT_NE(what.find("\n--tr:[KavorInternalError]"), std::string::npos);
    }
    // The refused Resize and Reserve calls ran on this blob, and neither may leave a changed
    // length or capacity behind.
    EXPECT_EQ(blob.GetLength(), 0u);
    EXPECT_EQ(blob.GetCapacity(), 0u);
}

TEST(MessageValues, LengthsFromThePeerReserveOnlyWhatArrives) {
    const auto pool = new_pool();
    const std::string ten(10, 'x');
    struct case_t {
        const char* what;
        std::string bytes;
        std::function<void(io::io_dev_redirector_t&)> read;
    };
    // Each input claims 2,000,000,000 bytes and brings 10. The wide string claims 1,000,000,000
    // characters, which at two bytes each is the same total, so one message fits all cases. The
    // header block has one more byte in front of its count.
    const case_t cases[] = {
        {"blob", le32(2000000000) + ten, [&](io::io_dev_redirector_t& s) { Blob(pool).Read(s); }},
        {"string", le32(2000000000) + ten, [&](io::io_dev_redirector_t& s) { String().Read(s); }},
        {"wide string", le32(1000000000) + ten, [&](io::io_dev_redirector_t& s) { WString().Read(s); }},
        {"header block", "\xee" + le32(2000000000) + ten,
         [&](io::io_dev_redirector_t& s) { CGenericMessage::Deserialize(s, pool); }},
        {"exception blob", le32(2000000000) + ten,
         [&](io::io_dev_redirector_t& s) { CExceptionMessage::Deserialize(s, 1, pool); }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        mem_stream_t in = stream_of(c.bytes);
        // The cap of 64 MiB is far below the claimed size. A reader that reserved the whole claim
        // up front would run into it, and largest_refused would no longer be 0.
        test_support::allocation_cap_t cap(64u << 20);
        EXPECT_EQ(what_of([&] { c.read(in); }),
                  "Failed to retrieve value from the binary stream: received less bytes (10) than expected "
                  "(2000000000).");
        EXPECT_EQ(cap.largest_refused(), 0u);
    }
}

TEST(MessageValues, LongPayloadsArriveWholeAcrossPieces) {
    // Two pieces: a full 1 MiB and the rest.
    const std::string payload = std::string(1u << 20, 'a') + std::string(1000, 'b');
    const auto pool = new_pool();
    // The payload is 1,048,576 + 1,000 = 1,049,576 bytes, so reading has to join the pieces in
    // order; the change from 'a' to 'b' falls exactly on the border between them.
    mem_stream_t in = stream_of(le32(static_cast<uint32_t>(payload.size())) + payload);
    Blob blob(pool);
    blob.Read(in);
    ASSERT_EQ(blob.GetLength(), payload.size());
    EXPECT_EQ(std::string(blob.GetData(), blob.GetLength()), payload);

    // A stream that ends inside the second piece reports the bytes of all pieces.
    mem_stream_t cut = stream_of(le32(static_cast<uint32_t>(payload.size())) + payload.substr(0, 1049076));
    String text;
    // The cut leaves 1,049,076 bytes, the full first piece and 500 of the second. The count in the
    // message must cover both, not just the 500.
    EXPECT_EQ(what_of([&] { text.Read(cut); }),
              "Failed to retrieve value from the binary stream: received less bytes (1049076) than expected "
              "(1049576).");
}

TEST(SerializationStream, RefusesTransfersBeyondTheBlock) {
    const auto block = Blob::Create(4, Blob::kZeroFill, new_pool());
    CSerializationStream cursor(block);
    // A transfer of zero bytes is accepted and does not move the cursor, so the four bytes after
    // it still fit exactly.
    cursor.Write("", 0);
    cursor.Write("abcd", 4);
    EXPECT_EQ(what_of([&] { cursor.Write("e", 1); }),
              "CSerializationStream::Write(): Failed to write into buffer, not enough space");
    // The length is signed, and a negative one is refused like one that is too large; a plain
    // comparison with the space left would let -1 through.
    EXPECT_EQ(what_of([&] { cursor.Write("e", -1); }),
              "CSerializationStream::Write(): Failed to write into buffer, not enough space");
    EXPECT_EQ(std::string(block->GetData(), 4), "abcd");

    CSerializationStream reader(block);
    char two[2];
    reader.Read(two, 2);
    EXPECT_EQ(what_of([&] { reader.Read(two, 3); }),
              "CSerializationStream::Read(): Failed to read from buffer, not enough data");
    // After 2 of 4 bytes a request for 3 exceeds the 2 that remain. It fails as a whole: the
    // position stays at 2 and no partial read counts.
    EXPECT_EQ(reader.position(), 2);
    EXPECT_EQ(what_of([&] { CSerializationStream(boost::shared_ptr<Blob>()); }),
              "CSerializationStream::CSerializationStream(): Incorrect parameter <data: {null}>");
}
