#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/crypto_processing_policy.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mem_dev.h"
#include "CommonLib/streams/mem_stream.h"
#include "tests/support/what_of.h"

namespace {

using crypto::SCryptoProcessingPolicy;
using test_support::IdBytes;
using test_support::IdFrom;
using test_support::LeWord;
using test_support::what_of;

using policy_stream_t = io::mem_stream_tt<cnt::array_t<char>>;

std::string PolicyBytes(const SCryptoProcessingPolicy& policy) {
    policy_stream_t out;
    policy.Serialize(out);
    return test_support::TextOf(*out.get_buffer());
}

boost::shared_ptr<cnt::array_t<char>> PolicyArrayOf(const std::string& bytes) {
    return boost::make_shared<cnt::array_t<char>>(bytes.begin(), bytes.end());
}

TEST(CryptoProcessingPolicy, TypeTextAndBinaryFormFollowTheFields) {
    const std::string id_record = LeWord(16) + IdBytes(0x40);
    const struct {
        const char* name;
        SCryptoProcessingPolicy policy;
        crypto::ECryptoPolicyType type;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"empty", SCryptoProcessingPolicy(), crypto::enNoCryptoProcessing,
         "Policy: 'enNoCryptoProcessing', target keyset ID: 'null'", LeWord(0) + LeWord(0)},
        {"off with an id", SCryptoProcessingPolicy(false, IdFrom(0x40), true), crypto::enNoCryptoProcessing,
         "Policy: 'enNoCryptoProcessing', target keyset ID: '404142434445464748494a4b4c4d4e4f'",
         LeWord(0) + LeWord(1)},
        {"decrypt", SCryptoProcessingPolicy(true, nullptr, false), crypto::enDecrypt,
         "Policy: 'enDecrypt', target keyset ID: 'null'", LeWord(1) + LeWord(0)},
        {"encrypt", SCryptoProcessingPolicy(true, IdFrom(0x40), true), crypto::enCrypt,
         "Policy: 'enCrypt', target keyset ID: '404142434445464748494a4b4c4d4e4f'",
         LeWord(2) + LeWord(1) + id_record},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.policy.GetType(), c.type);
        EXPECT_EQ(c.policy.ToString(), c.text);
        EXPECT_EQ(PolicyBytes(c.policy), c.bytes);
        policy_stream_t in(PolicyArrayOf(c.bytes));
        const SCryptoProcessingPolicy back = SCryptoProcessingPolicy::Deserialize(in);
        EXPECT_EQ(back.GetType(), c.type);
        EXPECT_EQ(back.GetOption(), c.policy.GetOption());
        EXPECT_EQ(back.IsProcessing(), c.type != crypto::enNoCryptoProcessing);
        // What the binary form leaves out does not come back.
        EXPECT_EQ(static_cast<bool>(back.GetTargetKeySetId()), c.type == crypto::enCrypt);
    }
}

TEST(CryptoProcessingPolicy, TypeCodesAboveTwoReadAsEncrypting) {
    policy_stream_t in(PolicyArrayOf(LeWord(7) + LeWord(1) + LeWord(16) + IdBytes(0x40)));
    const SCryptoProcessingPolicy policy = SCryptoProcessingPolicy::Deserialize(in);
    EXPECT_EQ(policy.GetType(), crypto::enCrypt);
    EXPECT_TRUE(policy.GetOption());
    EXPECT_EQ(*policy.GetEncryptionKeySetId(), *IdFrom(0x40));

    EXPECT_EQ(crypto::CryptoPolicyTypeToString(7), "7");
    EXPECT_EQ(crypto::CryptoPolicyTypeToString(crypto::enCrypt), "enCrypt");
}

TEST(CryptoProcessingPolicy, ShortStreamsFailUnderTheTraceLine) {
    const struct {
        const char* name;
        std::string bytes;
        std::string what;
    } cases[] = {
        {"six bytes", LeWord(1) + std::string("\x01\x00", 2),
         "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4).\n"
         "--tr:Failed to deserialize crypto policy."},
        {"nothing", "",
         "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4).\n"
         "--tr:Failed to deserialize crypto policy."},
        {"encrypting without its id", LeWord(2) + LeWord(0),
         "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4).\n"
         "--tr:Failed to deserialize keyset.\n--tr:Failed to deserialize crypto policy."},
        {"id of the wrong size", LeWord(2) + LeWord(0) + LeWord(15) + IdBytes(0),
         "Serialized size of the SRawKeySetId is unexpected (15). Expected size: '16'.\n"
         "--tr:Failed to deserialize keyset.\n--tr:Failed to deserialize crypto policy."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        policy_stream_t in(PolicyArrayOf(c.bytes));
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { SCryptoProcessingPolicy::Deserialize(in); }), c.what);
    }
}

TEST(CryptoProcessingPolicy, PlainDevicesCarryTheSameBytes) {
    const SCryptoProcessingPolicy policy(true, IdFrom(1), false);
    io::mem_dev_tt<cnt::array_t<char>> out;
    policy.Serialize(out);
    EXPECT_EQ(test_support::TextOf(*out.get_buffer()), PolicyBytes(policy));
    io::mem_dev_tt<cnt::array_t<char>> in(out.get_buffer());
    EXPECT_EQ(SCryptoProcessingPolicy::Deserialize(in).ToString(), policy.ToString());
}

TEST(CryptoProcessingPolicy, OnlyAnEncryptingPolicyNamesItsKey) {
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { SCryptoProcessingPolicy().GetEncryptionKeySetId(); }),
              "Encryption key is not specified for crypto processing policy (type:'enNoCryptoProcessing').");
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [] { SCryptoProcessingPolicy(true, nullptr, true).GetEncryptionKeySetId(); }),
              "Encryption key is not specified for crypto processing policy (type:'enDecrypt').");
    // A copy shares the id.
    const SCryptoProcessingPolicy policy(true, IdFrom(3), false);
    const SCryptoProcessingPolicy copy = policy;
    EXPECT_EQ(copy.GetEncryptionKeySetId(), policy.GetTargetKeySetId());
}

}  // namespace
