#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key.h"
#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/crypto/openssl/restore_key_repair_rec.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/io_dev_adapter.h"
#include "CommonLib/streams/mem_dev.h"
#include "CommonLib/streams/mem_stream.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/what_of.h"

namespace {

using crypto::CKeySet;
using test_support::AesBlobOf;
using test_support::CountingBytes;
using test_support::IdBytes;
using test_support::IdFrom;
using test_support::KeyOf;
using test_support::LeWord;
using test_support::SharedSecureOf;
using test_support::TextOf;
using test_support::what_of;

using record_stream_t = io::mem_stream_tt<cnt::array_t<char>>;

std::string SerializedSet(const CKeySet& set) {
    record_stream_t out;
    set.Serialize(out);
    return TextOf(*out.get_buffer());
}

record_stream_t RecordStream(const std::string& bytes) {
    return record_stream_t(boost::make_shared<cnt::array_t<char>>(bytes.begin(), bytes.end()));
}

std::string KeyRecord(uint32_t type, const std::string& bytes) {
    return LeWord(type) + LeWord(static_cast<uint32_t>(bytes.size())) + bytes;
}

std::string RepairRecord(const std::string& master, const std::string& blob) {
    return LeWord(16) + master + LeWord(static_cast<uint32_t>(blob.size())) + blob;
}

std::string IdRecord(const std::string& id) {
    return LeWord(16) + id;
}

// Version, algorithm, description, role, counts and time, as a set record starts.
std::string SetHead(const std::string& description, uint32_t role, uint32_t keys, uint32_t repairs,
                    uint32_t version = 1) {
    return LeWord(version) + LeWord(0) + LeWord(static_cast<uint32_t>(description.size())) + description +
           LeWord(role) + LeWord(keys) + LeWord(repairs) + LeWord(0x01020304) + LeWord(0x05060708);
}

const std::string kAesKey = CountingBytes(32, 0x40);
const std::string kAesIv = CountingBytes(16, 0xa0);

boost::shared_ptr<CKeySet> FullSet() {
    FILETIME created;
    created.dwLowDateTime = 0x01020304;
    created.dwHighDateTime = 0x05060708;
    return boost::make_shared<CKeySet>(
        IdFrom(0x30), crypto::kAlgorithmAes256Cbc, L"S\u00e4tze \u20ac", crypto::kRoleStorage,
        CKeySet::key_list_t{KeyOf(crypto::enAESIVKey, AesBlobOf(kAesKey, kAesIv)),
                            KeyOf(crypto::enPublicKey, "-----BEGIN PUBLIC KEY-----\n")},
        CKeySet::repair_list_t{
            boost::make_shared<crypto::CRestoreKeyRepairRec>(IdFrom(0x50), SharedSecureOf("restore"))},
        created);
}

TEST(KeySetBinaryForm, AnEmptySetIsFiftyTwoBytes) {
    const CKeySet set(IdFrom(0), crypto::kAlgorithmAes256Cbc, L"", crypto::kRoleSession, {}, {}, FILETIME());
    const std::string expected = LeWord(1) + LeWord(0) + LeWord(0) + LeWord(1) + LeWord(0) + LeWord(0) +
                                 LeWord(0) + LeWord(0) + LeWord(16) + IdBytes(0);
    ASSERT_EQ(expected.size(), 52u);
    EXPECT_EQ(SerializedSet(set), expected);
}

TEST(KeySetBinaryForm, WritesEveryFieldInOrderWithTheIdLast) {
    const std::string description = "S\xc3\xa4tze \xe2\x82\xac";
    const std::string aes = AesBlobOf(kAesKey, kAesIv);
    ASSERT_EQ(aes.size(), 74u);
    EXPECT_EQ(SerializedSet(*FullSet()),
              SetHead(description, crypto::kRoleStorage, 2, 1) + KeyRecord(2, aes) +
                  KeyRecord(1, "-----BEGIN PUBLIC KEY-----\n") + RepairRecord(IdBytes(0x50), "restore") +
                  IdRecord(IdBytes(0x30)));
}

TEST(KeySetBinaryForm, ReadsBackWhatItWrote) {
    const auto original = FullSet();
    record_stream_t in = RecordStream(SerializedSet(*original));
    const auto read = CKeySet::Deserialize(in);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(*read->GetId(), *original->GetId());
    EXPECT_EQ(read->GetAlgorithm(), crypto::kAlgorithmAes256Cbc);
    EXPECT_EQ(read->GetDescription(), L"S\u00e4tze \u20ac");
    EXPECT_EQ(read->GetRole(), crypto::kRoleStorage);
    EXPECT_EQ(read->GetCreationTime(), original->GetCreationTime());
    const auto keys = read->GetKeys();
    ASSERT_EQ(keys.size(), 2u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i]->GetType(), original->GetKeys()[i]->GetType());
        EXPECT_EQ(TextOf(keys[i]->GetBlob()), TextOf(original->GetKeys()[i]->GetBlob()));
    }
    const auto repairs = read->GetRepairRecords();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs[0]->GetMasterKeyId()->ToString(), IdFrom(0x50)->ToString());
    EXPECT_EQ(TextOf(*repairs[0]->GetRestoreBlob()), "restore");
    EXPECT_EQ(read->FindKey(crypto::enAESIVKey)->GetAesKeyIV()->GetKeySize(), 32u);
}

TEST(KeySetBinaryForm, RefusesWhatIsNotARecordOfVersionOne) {
    const std::string key = KeyRecord(2, AesBlobOf(kAesKey, kAesIv));
    const std::string short_read = "Failed to retrieve value from the binary stream: received less bytes ";
    const struct {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"version 2", SetHead("", 1, 0, 0, 2) + IdRecord(IdBytes(0)), "Unknown keyset version: '2'."},
        {"version 2^32 - 1", SetHead("", 1, 0, 0, 0xffffffffu), "Unknown keyset version: '4294967295'."},
        {"ends in the key count", SetHead("", 1, 0, 0).substr(0, 22), short_read + "(2) than expected (4)."},
        {"short description", LeWord(1) + LeWord(0) + LeWord(10) + "abc",
         "Failed to retrieve string from the IO device: received less bytes (3) than expected (10)."},
        {"ends inside the last key's bytes", SetHead("", 1, 1, 1) + key.substr(0, 8 + 50),
         short_read +
             "(50) than expected (74).\n--tr:Failed to de-serialize encryption key from memory stream."},
        {"a repair record's id length 15", SetHead("", 1, 1, 1) + key + LeWord(15) + IdBytes(0),
         "The size of the serialized keyset id is unexpected (15).\n"
         "--tr:Failed to de-serialize keyset repair record from memory stream."},
        {"a repair blob cut",
         SetHead("", 1, 1, 1) + key + RepairRecord(IdBytes(0x50), "restore").substr(0, 26),
         short_read +
             "(2) than expected (7).\n--tr:Failed to de-serialize keyset repair record from memory stream."},
        {"an id length of 2^32 - 1",
         SetHead("", 1, 1, 1) + key + RepairRecord(IdBytes(0x50), "r") + LeWord(0xffffffffu) + IdBytes(0),
         "Serialized size of the SRawKeySetId is unexpected (-1). Expected size: '16'.\n"
         "--tr:Failed to deserialize keyset."},
        {"no id", SetHead("", 1, 1, 1) + key + RepairRecord(IdBytes(0x50), "r"),
         short_read + "(0) than expected (4).\n--tr:Failed to deserialize keyset."},
        {"more keys stated than there are", SetHead("", 1, 1000000, 0) + key + key,
         short_read +
             "(0) than expected (4).\n--tr:Failed to de-serialize encryption key from memory stream."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        record_stream_t in = RecordStream(c.bytes);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CKeySet::Deserialize(in); }), c.error);
    }
    // Nothing of a record of another version is read beyond its version.
    record_stream_t other = RecordStream(SetHead("", 1, 0, 0, 2));
    EXPECT_ANY_THROW(CKeySet::Deserialize(other));
    EXPECT_EQ(other.remaining(), SetHead("", 1, 0, 0).size() - 4);
}

TEST(KeySetBinaryForm, RefusesADescriptionThatIsNotUtf8) {
    record_stream_t in = RecordStream(SetHead("a\xff", 1, 0, 0) + IdRecord(IdBytes(0)));
    EXPECT_EQ(what_of([&] {
                  CKeySet::Deserialize(in);
              }).rfind("Multibyte UTF8 string cannot be converted to unicode string. Source string: [", 0),
              0u);
}

// Lengths are the stream's claim: the bytes are taken as they come, so a 2 GB length over ten
// bytes reserves nothing near that.
TEST(KeySetBinaryForm, StatedLengthsReserveNothingBeforeTheirBytes) {
    if (!test_support::kAllocationsWatched) {
        GTEST_SKIP() << "needs the allocation hooks of the address sanitizer";
    }
    const std::string ten(10, 'x');
    const std::string short_read =
        "Failed to retrieve value from the binary stream: received less bytes (10) than "
        "expected (2000000000).";
    const struct {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"key", SetHead("", 1, 1, 0) + LeWord(2) + LeWord(2000000000) + ten,
         short_read + "\n--tr:Failed to de-serialize encryption key from memory stream."},
        {"repair blob", SetHead("", 1, 0, 1) + LeWord(16) + IdBytes(0) + LeWord(2000000000) + ten,
         short_read + "\n--tr:Failed to de-serialize keyset repair record from memory stream."},
        {"description", LeWord(1) + LeWord(0) + LeWord(2000000000) + ten,
         "Failed to retrieve string from the IO device: received less bytes (10) than expected "
         "(2000000000)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        record_stream_t in = RecordStream(c.bytes);
        test_support::allocation_watch_t watch;
        ASSERT_TRUE(watch.hooked());
        EXPECT_EQ(what_of([&] { CKeySet::Deserialize(in); }), c.error);
        EXPECT_LT(watch.largest(), 4u << 20);
    }
}

TEST(KeySetBinaryForm, KeyRecordsAndTheirWrittenLength) {
    record_stream_t out;
    EXPECT_EQ(KeyOf(crypto::enAESIVKey, AesBlobOf(kAesKey, kAesIv))->Serialize(out), 74u);
    EXPECT_EQ(KeyOf(crypto::enUnknownKey, "")->Serialize(out), 0u);
    EXPECT_EQ(TextOf(*out.get_buffer()),
              KeyRecord(2, AesBlobOf(kAesKey, kAesIv)) + KeyRecord(crypto::enUnknownKey, ""));
    record_stream_t in(out.get_buffer());
    EXPECT_EQ(TextOf(crypto::CKey::Deserialize(in)->GetBlob()), AesBlobOf(kAesKey, kAesIv));
    const auto empty = crypto::CKey::Deserialize(in);
    EXPECT_EQ(empty->GetType(), crypto::enUnknownKey);
    EXPECT_TRUE(empty->GetBlob().empty());
}

// A device that takes at most `room` bytes in all, then nothing.
class full_dev_t : public io::IWriteOnlyDev {
public:
    explicit full_dev_t(uint64_t room) : room_(room) {}
    uint64_t write(const void*, uint64_t size) override {
        const uint64_t taken = std::min(size, room_);
        room_ -= taken;
        return taken;
    }

private:
    uint64_t room_;
};

TEST(KeySetBinaryForm, ShortWritesFailWithTheRecordsLine) {
    full_dev_t full(10);
    io::binary_stream_tt out(io::io_dev_write_adapter_t<full_dev_t>::create(&full));
    const crypto::CRestoreKeyRepairRec record(IdFrom(0), SharedSecureOf("restore"));
    EXPECT_EQ(what_of([&] { record.Serialize(out); }),
              "Failed to write value to the binary stream: written less bytes (6) than expected (16).\n"
              "--tr:Failed to serialize keyset repair record from memory stream.");
    EXPECT_EQ(what_of([&] { FullSet()->Serialize(out); }),
              "Failed to write value to the binary stream: written less bytes (0) than expected (4).");
}

TEST(KeySetIdRecord, TravelsOverAPlainByteDevice) {
    auto dev = boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>();
    IdFrom(0x11)->Serialize(static_cast<io::IWriteOnlyDev&>(*dev));
    EXPECT_EQ(TextOf(*dev->get_buffer()), IdRecord(IdBytes(0x11)));
    dev->seek(0);
    EXPECT_EQ(crypto::CKeySetId::Deserialize(static_cast<io::IReadOnlyDev&>(*dev))->ToString(),
              IdFrom(0x11)->ToString());
    EXPECT_EQ(what_of([&] { crypto::CKeySetId::Deserialize(static_cast<io::IReadOnlyDev&>(*dev)); }),
              "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4).\n"
              "--tr:Failed to deserialize keyset.");
}

}  // namespace
