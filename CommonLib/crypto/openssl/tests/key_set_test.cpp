#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/restore_key_repair_rec.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log.h"
#include "tests/support/what_of.h"

namespace {

using crypto::CKeySet;
using crypto::CRestoreKeyRepairRec;
using test_support::IdFrom;
using test_support::KeyOf;
using test_support::SharedSecureOf;
using test_support::what_of;

boost::shared_ptr<CRestoreKeyRepairRec> RepairOf(const boost::shared_ptr<crypto::CKeySetId>& master) {
    return boost::make_shared<CRestoreKeyRepairRec>(master, SharedSecureOf("restore"));
}

boost::shared_ptr<CKeySet> SetOf(int role, CKeySet::key_list_t keys, CKeySet::repair_list_t repairs = {}) {
    FILETIME created;
    created.dwLowDateTime = 7;
    created.dwHighDateTime = 9;
    return boost::make_shared<CKeySet>(IdFrom(0), crypto::kAlgorithmRsa, L"d\u00e9sc", role, std::move(keys),
                                       std::move(repairs), created);
}

TEST(KeySetNames, AlgorithmsAndRoles) {
    EXPECT_EQ(crypto::KeyAlgorithmToString(0), "AES256CBC");
    EXPECT_EQ(crypto::KeyAlgorithmToString(1), "RSA");
    EXPECT_EQ(crypto::KeyAlgorithmToString(2), "Unknown Algorithm");
    EXPECT_EQ(crypto::KeyAlgorithmToString(-1), "Unknown Algorithm");
    const struct {
        int role;
        const char* text;
    } roles[] = {{1, "session"},       {2, "storage"},         {3, "meta"},           {4, "enterprise"},
                 {5, "user"},          {6, "archive"},         {8, "policy"},         {9, "agent"},
                 {10, "nas session"},  {11, "nas backup"},     {12, "kms master"},    {0, "unknown ('0')"},
                 {7, "unknown ('7')"}, {13, "unknown ('13')"}, {-2, "unknown ('-2')"}};
    for (const auto& r : roles) {
        EXPECT_EQ(crypto::KeyRoleToString(r.role), r.text);
    }
}

TEST(KeySet, FindsTheFirstKeyOfAType) {
    const auto pub = KeyOf(crypto::enPublicKey, "pub");
    const auto first = KeyOf(crypto::enAESIVKey, "first");
    const auto second = KeyOf(crypto::enAESIVKey, "second");
    const auto set = SetOf(1, {pub, first, second});
    EXPECT_EQ(set->FindKey(crypto::enAESIVKey), first);
    EXPECT_EQ(set->FindKey(crypto::enPublicKey), pub);
    EXPECT_FALSE(set->FindKey(crypto::enPrivateKey));
}

TEST(KeySet, ClonesShareTheIdAndRecordsAndThePublicCloneHasNoKeys) {
    const auto key = KeyOf(crypto::enPrivateKey, "private");
    const auto repair = RepairOf(IdFrom(0x20));
    const auto set = SetOf(4, {key, KeyOf(crypto::enPublicKey, "public")}, {repair});
    for (const bool public_only : {false, true}) {
        SCOPED_TRACE(public_only);
        const auto copy = public_only ? set->ClonePublic() : set->Clone();
        EXPECT_NE(copy, set);
        EXPECT_EQ(copy->GetId(), set->GetId());
        EXPECT_EQ(copy->GetAlgorithm(), crypto::kAlgorithmRsa);
        EXPECT_EQ(copy->GetDescription(), L"d\u00e9sc");
        EXPECT_EQ(copy->GetRole(), 4);
        EXPECT_EQ(copy->GetCreationTime(), set->GetCreationTime());
        EXPECT_EQ(copy->GetRepairRecords(), CKeySet::repair_list_t{repair});
        EXPECT_EQ(copy->GetKeys(), public_only ? CKeySet::key_list_t() : set->GetKeys());
    }
}

TEST(KeySet, DescribesItselfByIdRoleAndCounts) {
    const auto two_keys = CKeySet::key_list_t{KeyOf(0, "a"), KeyOf(1, "b")};
    const std::string id = "ID: 000102030405060708090a0b0c0d0e0f";
    const struct {
        const char* what;
        boost::shared_ptr<CKeySet> set;
        std::string text;
    } cases[] = {
        {"two keys", SetOf(1, two_keys), id + " (session), keys: 2, repair records: 0"},
        {"a repair record of the null master",
         SetOf(1, two_keys, {RepairOf(crypto::CKeySetId::MakeNullShared())}),
         id + " (session), keys: 2, repair records: 1 (master keys: 00000000000000000000000000000000)"},
        {"two repair records", SetOf(12, {}, {RepairOf(IdFrom(0x10)), RepairOf(IdFrom(0xa0))}),
         id + " (kms master), keys: 0, repair records: 2 (master keys: 101112131415161718191a1b1c1d1e1f "
              "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf)"},
        {"no role", SetOf(7, {}), id + " (unknown ('7')), keys: 0, repair records: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set->ToString(), c.text);
    }
}

// The log's flag as it stood at the first description holds for the process: a fresh process
// (the death test's) sets it, describes, clears it and describes again.
TEST(KeySet, HidesTheCountsWhenTheLogHidSensitiveDataAtTheFirstDescription) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto log = logging::log_t::instance();
            log->set_hide_sensitive_data(true);
            const std::string hidden = SetOf(1, {KeyOf(0, "a")})->ToString();
            log->set_hide_sensitive_data(false);
            const std::string later = SetOf(1, {KeyOf(0, "a")})->ToString();
            std::fprintf(stderr, "[%s][%s]", hidden.c_str(), later.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[ID: 000102030405060708090a0b0c0d0e0f \\(session\\)\\]\\[ID: 000102030405060708090a0b0c0d0e0f "
        "\\(session\\)\\]");
}

TEST(KeySet, NeedsAnId) {
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [] { CKeySet(boost::shared_ptr<crypto::CKeySetId>(), 0, L"", 1, {}, {}, FILETIME()); }),
              "Keyset id cannot be null");
}

TEST(RestoreKeyRepairRec, NeedsAMasterIdAndABlobWhichMayBeEmpty) {
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CRestoreKeyRepairRec(nullptr, SharedSecureOf("x")); }),
              "Master key id cannot be null");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CRestoreKeyRepairRec(IdFrom(0), nullptr); }),
              "Restore blob cannot be null");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CRestoreKeyRepairRec(nullptr, nullptr); }),
              "Master key id cannot be null");
    const CRestoreKeyRepairRec empty_blob(IdFrom(5), SharedSecureOf(""));
    EXPECT_EQ(empty_blob.GetMasterKeyId()->ToString(), "05060708090a0b0c0d0e0f1011121314");
    EXPECT_TRUE(empty_blob.GetRestoreBlob()->empty());
}

}  // namespace
