#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/crypto/openssl/runtime_key_store.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"
#include "tests/support/what_of.h"

namespace {

using crypto::CKeySet;
using crypto::CRuntimeKeyStore;
using crypto::SCryptoProcessingPolicy;
using test_support::IdBytes;
using test_support::IdFrom;
using test_support::what_of;

// A set with the id of counting bytes from `id_first` and the given role and description.
boost::shared_ptr<CKeySet> StoreSet(unsigned id_first, int role = crypto::kRoleSession,
                                    const std::wstring& description = L"stored") {
    return boost::make_shared<CKeySet>(IdFrom(id_first), crypto::kAlgorithmAes256Cbc, description, role,
                                       CKeySet::key_list_t{test_support::KeyOf(crypto::enAESIVKey, "k")},
                                       CKeySet::repair_list_t(), FILETIME());
}

TEST(RuntimeKeyStore, KeepsOneCloneOfEachSetById) {
    CRuntimeKeyStore store;
    const auto first = StoreSet(0x10, crypto::kRoleSession, L"first");
    const auto second = StoreSet(0x10, crypto::kRoleUser, L"second");
    store.AddKeySet(StoreSet(0x30));
    store.AddKeySet(first);
    store.AddKeySet(second);

    std::vector<std::string> ids{"kept"};
    store.GetKeySetIds(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"kept", "101112131415161718191a1b1c1d1e1f",
                                             "303132333435363738393a3b3c3d3e3f"}));
    const auto stored = store.GetKeySet(IdFrom(0x10));
    EXPECT_EQ(stored->GetDescription(), L"second");
    EXPECT_NE(stored, second);                           // a clone ...
    EXPECT_EQ(store.FindKeySet(*IdFrom(0x10)), stored);  // ... handed out itself
    EXPECT_EQ(store.GetKeySet(*IdFrom(0x10)), stored);

    CRuntimeKeyStore::key_set_list_t by_role;
    store.GetKeySetsByRole(crypto::kRoleUser, by_role);
    EXPECT_EQ(by_role, CRuntimeKeyStore::key_set_list_t{stored});
    CRuntimeKeyStore::key_set_list_t all;
    store.GetKeySets(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0], stored);
    EXPECT_EQ(all[0]->GetId(), stored->GetId());
    EXPECT_EQ(*all[1]->GetId(), *IdFrom(0x30));
}

TEST(RuntimeKeyStore, MissingIdsAndSetsFailWithTheirTexts) {
    CRuntimeKeyStore store;
    store.AddKeySet(StoreSet(1));
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { store.GetKeySet(IdFrom(0xa0)); }),
              "Key set (id: 'a0a1a2a3a4a5a6a7a8a9aaabacadaeaf') doesn't exist in runtime store.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { store.GetKeySet(*IdFrom(0xa0)); }),
              "Key set (id: 'a0a1a2a3a4a5a6a7a8a9aaabacadaeaf') doesn't exist in runtime store.");
    const boost::shared_ptr<crypto::CKeySetId> no_id;
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { store.GetKeySet(no_id); }), "Key set ID is not specified.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { store.FindKeySet(no_id); }), "Key set ID is not specified.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { store.AddKeySet(nullptr); }), "Key set is not specified.");
    EXPECT_FALSE(store.FindKeySet(IdFrom(0xa0)));

    // A list with an empty id removes nothing; absent ids are passed over.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] {
                  store.RemoveKeySets({IdFrom(1), no_id});
              }),
              "Key set ID is not specified.");
    EXPECT_TRUE(store.FindKeySet(IdFrom(1)));
    store.RemoveKeySets({IdFrom(0xa0), IdFrom(1)});
    EXPECT_FALSE(store.FindKeySet(IdFrom(1)));

    crypto::CKeySetCollection with_gap;
    with_gap.Add(StoreSet(2));
    with_gap.Add(nullptr);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { store.AddKeySets(with_gap); }), "Key set is not specified.");
    EXPECT_FALSE(store.FindKeySet(IdFrom(2)));
}

TEST(RuntimeKeyStore, FindsByTheBase64OfSixteenBytesOnly) {
    CRuntimeKeyStore store;
    store.AddKeySet(StoreSet(0xf8));
    const std::string id = IdBytes(0xf8);
    EXPECT_EQ(store.FindKeySetByText(util::base64_encode(id)), store.FindKeySet(IdFrom(0xf8)));
    ASSERT_TRUE(store.FindKeySet(IdFrom(0xf8)));
    for (const std::string& text : {util::base64_encode(id.substr(0, 15)), util::base64_encode(id + "x"),
                                    std::string(), std::string("not base64 at all")}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(store.FindKeySetByText(text));
    }
}

TEST(RuntimeKeyStore, PoliciesStayThroughClearAndCloneCopiesEverything) {
    CRuntimeKeyStore store;
    EXPECT_EQ(store.GetFirstPolicy().GetType(), crypto::enNoCryptoProcessing);
    EXPECT_FALSE(store.GetThirdPolicy().GetTargetKeySetId());
    store.SetFirstPolicy(SCryptoProcessingPolicy(true, IdFrom(5), true));
    store.SetSecondPolicy(SCryptoProcessingPolicy(true, nullptr, false));
    store.SetThirdPolicy(SCryptoProcessingPolicy(false, IdFrom(6), true));
    crypto::CKeySetCollection sets;
    sets.Add(StoreSet(5, crypto::kRoleMeta));
    sets.Add(StoreSet(6));
    store.AddKeySets(sets);

    const auto copy = store.Clone();
    store.Clear();
    EXPECT_FALSE(store.FindKeySet(IdFrom(5)));
    EXPECT_EQ(store.GetFirstPolicy().ToString(),
              "Policy: 'enCrypt', target keyset ID: '05060708090a0b0c0d0e0f1011121314'");
    EXPECT_EQ(store.GetSecondPolicy().ToString(), "Policy: 'enDecrypt', target keyset ID: 'null'");
    EXPECT_EQ(store.GetThirdPolicy().GetType(), crypto::enNoCryptoProcessing);

    ASSERT_TRUE(copy->FindKeySet(IdFrom(5)));
    EXPECT_EQ(copy->FindKeySet(IdFrom(5))->GetRole(), crypto::kRoleMeta);
    EXPECT_NE(copy->FindKeySet(IdFrom(6)), sets.Find(IdFrom(6)->GetRaw()));
    EXPECT_EQ(copy->GetFirstPolicy().ToString(), store.GetFirstPolicy().ToString());
    EXPECT_TRUE(copy->GetThirdPolicy().GetOption());
}

TEST(RuntimeKeyStore, TheCommonLibraryContextHoldsOne) {
    const auto store = CCommonLibCtx::Instance()->GetRuntimeKeyStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(CCommonLibCtx::Instance()->GetRuntimeKeyStore(), store);
}

}  // namespace
