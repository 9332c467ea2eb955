#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_set_collection.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mem_stream.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using crypto::CKeySet;
using crypto::CKeySetCollection;
using test_support::IdFrom;
using test_support::KeyOf;
using test_support::what_of;

using collection_stream_t = io::mem_stream_tt<cnt::array_t<char>>;

// A set with the id of counting bytes from `id_first`, one repair record per master (the ids of
// counting bytes from each), and the given role, algorithm, description and keys.
boost::shared_ptr<CKeySet> PathSet(unsigned id_first, const std::vector<unsigned>& masters = {},
                                   int role = crypto::kRoleStorage,
                                   int algorithm = crypto::kAlgorithmAes256Cbc,
                                   const std::wstring& description = L"set",
                                   CKeySet::key_list_t keys = {KeyOf(crypto::enAESIVKey, "key bytes")}) {
    CKeySet::repair_list_t records;
    for (const unsigned master : masters) {
        records.push_back(boost::make_shared<crypto::CRestoreKeyRepairRec>(
            IdFrom(master), test_support::SharedSecureOf("restore " + std::to_string(master))));
    }
    FILETIME created;
    created.dwLowDateTime = id_first;
    created.dwHighDateTime = 1;
    return boost::make_shared<CKeySet>(IdFrom(id_first), algorithm, description, role, std::move(keys),
                                       std::move(records), created);
}

// The first id byte of each set of the path, in order.
std::vector<unsigned> PathIds(const boost::shared_ptr<CKeySetCollection>& path) {
    std::vector<unsigned> ids;
    for (const auto& set : *path) {
        ids.push_back(set->GetId()->GetData()[0]);
    }
    return ids;
}

TEST(KeySetEquality, ComparesWhatCollectionsRelyOn) {
    const auto base = PathSet(1);
    const struct {
        const char* name;
        boost::shared_ptr<CKeySet> other;
        bool equal;
    } cases[] = {
        {"itself", base, true},
        {"same values, other records and time", PathSet(1, {7, 8}), true},
        {"description of the same length", PathSet(1, {}, crypto::kRoleStorage, 0, L"xyz"), true},
        {"longer description", PathSet(1, {}, crypto::kRoleStorage, 0, L"setx"), false},
        {"other id", PathSet(2), false},
        {"other role", PathSet(1, {}, crypto::kRoleMeta), false},
        {"other algorithm", PathSet(1, {}, crypto::kRoleStorage, crypto::kAlgorithmRsa), false},
        {"other key bytes",
         PathSet(1, {}, crypto::kRoleStorage, 0, L"set", {KeyOf(crypto::enAESIVKey, "key bytez")}), false},
        {"shorter key bytes",
         PathSet(1, {}, crypto::kRoleStorage, 0, L"set", {KeyOf(crypto::enAESIVKey, "key")}), false},
        {"other key type",
         PathSet(1, {}, crypto::kRoleStorage, 0, L"set", {KeyOf(crypto::enPublicKey, "key bytes")}), false},
        {"no keys", PathSet(1, {}, crypto::kRoleStorage, 0, L"set", {}), false},
        {"empty pointer", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(*base == c.other, c.equal);
    }
    // A key is found in the other set by its type: the first of that type answers.
    const auto two_of_a_type = PathSet(1, {}, crypto::kRoleStorage, 0, L"set",
                                       {KeyOf(crypto::enPublicKey, "a"), KeyOf(crypto::enPublicKey, "b")});
    EXPECT_FALSE(*two_of_a_type == two_of_a_type);
}

TEST(KeyEquality, NeedsTheSameTypeAndBytes) {
    const auto key = KeyOf(crypto::enPrivateKey, std::string("pem\0text", 8));
    EXPECT_TRUE(key->Equals(KeyOf(crypto::enPrivateKey, std::string("pem\0text", 8))));
    EXPECT_FALSE(key->Equals(KeyOf(crypto::enPrivateKey, std::string("pem\0texT", 8))));
    EXPECT_FALSE(key->Equals(KeyOf(crypto::enPublicKey, std::string("pem\0text", 8))));
    EXPECT_FALSE(key->Equals(KeyOf(crypto::enPrivateKey, "pem")));
    EXPECT_FALSE(key->Equals(nullptr));
}

TEST(KeySetCollection, LooksUpByIdRoleAndAlgorithm) {
    CKeySetCollection all;
    EXPECT_TRUE(all.NoneHasKeys());
    EXPECT_TRUE(all.AllHaveKeys());
    EXPECT_FALSE(all.First());
    const auto storage = PathSet(1);
    const auto meta = PathSet(2, {}, crypto::kRoleMeta, crypto::kAlgorithmRsa);
    const auto empty_meta = PathSet(3, {}, crypto::kRoleMeta, crypto::kAlgorithmAes256Cbc, L"", {});
    all.Add(meta);
    all.InsertFront(storage);
    all.Add(empty_meta);
    all.Add(meta);  // duplicates stay
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(PathIds(boost::make_shared<CKeySetCollection>(all)), (std::vector<unsigned>{1, 2, 3, 2}));

    EXPECT_EQ(all.Find(IdFrom(2)->GetRaw()), meta);
    EXPECT_FALSE(all.Find(IdFrom(9)->GetRaw()));
    EXPECT_EQ(all.FindKeySet(IdFrom(3)->GetRaw()), empty_meta);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { all.FindKeySet(IdFrom(9)->GetRaw()); }),
              "Keyset '090a0b0c0d0e0f101112131415161718' not found.");

    // Role and first lookups hand out clones.
    const auto found = all.FindByRole(crypto::kRoleMeta);
    ASSERT_TRUE(found);
    EXPECT_NE(found, meta);
    EXPECT_EQ(found->GetId(), meta->GetId());
    EXPECT_FALSE(all.FindByRole(crypto::kRoleUser));
    EXPECT_NE(all.First(), storage);
    EXPECT_TRUE(*all.First() == storage);
    EXPECT_TRUE(all.HasRole(crypto::kRoleMeta));
    EXPECT_FALSE(all.HasRole(crypto::kRoleUser));
    EXPECT_FALSE(all.NoneHasKeys());
    EXPECT_FALSE(all.AllHaveKeys());

    EXPECT_EQ(PathIds(all.CloneByRole(crypto::kRoleMeta)), (std::vector<unsigned>{2, 3, 2}));
    EXPECT_EQ(PathIds(all.CloneByAlgorithm(crypto::kAlgorithmAes256Cbc)), (std::vector<unsigned>{1, 3}));
    CKeySetCollection more;
    more.Add(storage);
    all.CloneByRole(crypto::kRoleStorage, more);
    all.CloneByAlgorithm(crypto::kAlgorithmRsa, more);
    EXPECT_EQ(PathIds(boost::make_shared<CKeySetCollection>(more)), (std::vector<unsigned>{1, 1, 2, 2}));

    const auto clone = all.Clone();
    ASSERT_EQ(clone->size(), all.size());
    auto original = all.begin();
    for (const auto& set : *clone) {
        EXPECT_NE(set, *original);
        EXPECT_TRUE(*set == *original);
        ++original;
    }
}

TEST(KeySetCollection, EqualityIgnoresOrderButNotContent) {
    CKeySetCollection first;
    first.Add(PathSet(3));
    first.Add(PathSet(1));
    first.Add(PathSet(2));
    CKeySetCollection second;
    second.Add(PathSet(2));
    second.Add(PathSet(3, {5}));
    second.Add(PathSet(1, {}, crypto::kRoleStorage, 0, L"abc"));
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(CKeySetCollection() == CKeySetCollection());

    CKeySetCollection shorter;
    shorter.Add(PathSet(1));
    shorter.Add(PathSet(2));
    EXPECT_FALSE(first == shorter);
    CKeySetCollection other_role;
    other_role.Add(PathSet(1));
    other_role.Add(PathSet(2, {}, crypto::kRoleUser));
    other_role.Add(PathSet(3));
    EXPECT_FALSE(first == other_role);
}

TEST(KeySetCollection, BinaryFormIsTheCountAndTheSetsInOrder) {
    CKeySetCollection all;
    all.Add(PathSet(2, {1}));
    all.Add(PathSet(1, {}, crypto::kRoleMeta, crypto::kAlgorithmRsa, L"zw\u00f6lf",
                    {KeyOf(crypto::enPrivateKey, "private"), KeyOf(crypto::enPublicKey, "public")}));
    collection_stream_t out;
    all.Serialize(out);
    const std::string bytes = test_support::TextOf(*out.get_buffer());
    collection_stream_t first_set;
    all.begin()->get()->Serialize(first_set);
    EXPECT_EQ(bytes.substr(0, 4 + first_set.get_buffer()->size()),
              test_support::LeWord(2) + test_support::TextOf(*first_set.get_buffer()));

    collection_stream_t in(out.get_buffer());
    const auto back = CKeySetCollection::Deserialize(in);
    EXPECT_EQ(PathIds(back), (std::vector<unsigned>{2, 1}));
    EXPECT_TRUE(*back == all);
    EXPECT_EQ(back->begin()->get()->GetRepairRecords().size(), 1u);
    EXPECT_EQ((back->begin() + 1)->get()->GetDescription(), L"zw\u00f6lf");

    // Over a plain device as well; an empty collection is its count alone.
    auto device = boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>();
    CKeySetCollection().Serialize(*device);
    EXPECT_EQ(test_support::TextOf(*device->get_buffer()), test_support::LeWord(0));
    io::mem_dev_tt<cnt::array_t<char>> again(device->get_buffer());
    EXPECT_TRUE(CKeySetCollection::Deserialize(again)->empty());

    // A count of a million over one set: the second set is missing.
    const auto claimed = boost::make_shared<cnt::array_t<char>>();
    const std::string lie = test_support::LeWord(1000000) + test_support::TextOf(*first_set.get_buffer());
    claimed->assign(lie.begin(), lie.end());
    collection_stream_t short_in(claimed);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CKeySetCollection::Deserialize(short_in); }),
              "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4).");
    const auto three = boost::make_shared<cnt::array_t<char>>(3);
    collection_stream_t three_in(three);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CKeySetCollection::Deserialize(three_in); }),
              "Failed to retrieve value from the binary stream: received less bytes (3) than expected (4).");
}

TEST(KeyPaths, RunFromTheDestinationDownToTheSource) {
    const struct {
        const char* name;
        std::vector<boost::shared_ptr<CKeySet>> sets;
        unsigned destination;
        unsigned source;
        std::vector<unsigned> path;  // empty: no path
    } cases[] = {
        {"one step", {PathSet(1, {4}), PathSet(4)}, 4, 1, {4, 1}},
        {"the first branch wins",
         {PathSet(1, {2, 3}), PathSet(2, {4}), PathSet(3, {4}), PathSet(4)},
         4,
         1,
         {4, 2, 1}},
        {"the shorter path wins",
         {PathSet(1, {2, 3}), PathSet(2, {5}), PathSet(5, {4}), PathSet(3, {4}), PathSet(4)},
         4,
         1,
         {4, 3, 1}},
        {"source is destination", {PathSet(1, {4}), PathSet(4)}, 1, 1, {1}},
        {"master not in the collection", {PathSet(1, {9}), PathSet(4)}, 9, 1, {}},
        {"missing link", {PathSet(1, {2}), PathSet(4)}, 4, 1, {}},
        {"wrong direction", {PathSet(1, {4}), PathSet(4)}, 1, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CKeySetCollection all;
        for (const auto& set : c.sets) {
            all.Add(set);
        }
        const auto destination = all.Find(IdFrom(c.destination)->GetRaw());
        const auto path = all.HasPath(destination ? destination : PathSet(c.destination),
                                      all.Find(IdFrom(c.source)->GetRaw()));
        if (c.path.empty()) {
            EXPECT_FALSE(path);
        } else {
            ASSERT_TRUE(path);
            EXPECT_EQ(PathIds(path), c.path);
            // The destination is the collection's own set, the rest are copies.
            EXPECT_EQ(*path->begin(), destination);
        }
    }
}

TEST(KeyPaths, EmptyEndsGiveTheDestinationOrNothing) {
    CKeySetCollection all;
    const auto destination = PathSet(4);
    all.Add(destination);
    const auto only_destination = all.HasPath(destination, nullptr);
    ASSERT_TRUE(only_destination);
    ASSERT_EQ(only_destination->size(), 1u);
    EXPECT_NE(*only_destination->begin(), destination);
    EXPECT_TRUE(**only_destination->begin() == destination);
    const auto nothing = all.HasPath(nullptr, nullptr);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
    EXPECT_FALSE(all.HasPath(nullptr, destination));
}

TEST(KeyPaths, ACircleIsLoggedEachTimeAndTheSearchGoesOn) {
    test_support::log_capture_t capture;
    CKeySetCollection all;
    // 1 names itself and 2; 2 names 1 (a circle back) and 3.
    all.Add(PathSet(1, {1, 2}));
    all.Add(PathSet(2, {1, 3}));
    all.Add(PathSet(3));
    const auto path = all.HasPath(all.Find(IdFrom(3)->GetRaw()), all.Find(IdFrom(1)->GetRaw()));
    ASSERT_TRUE(path);
    EXPECT_EQ(PathIds(path), (std::vector<unsigned>{3, 2, 1}));
    EXPECT_EQ(capture.bodies(),
              "dmn      | WARN|There is a circle in path from source key to destination\n"
              "dmn      | WARN|There is a circle in path from source key to destination\n");
}

}  // namespace
