// crypto::CRuntimeKeyStore: the process's in-memory store of the key sets it has at hand, looked
// up by key set id, with three crypto processing policies. Nothing of it is written to disk. The
// common-library context creates one when it is created and hands it out:
//
//   boost::shared_ptr<crypto::CRuntimeKeyStore> store = CCommonLibCtx::Instance()->GetRuntimeKeyStore();
//   store->AddKeySet(key_set);                       // a clone is stored under its id
//   auto set = store->GetKeySet(key_set->GetId());   // or "Key set (id: '...') doesn't exist ..."
//
// The store keeps its own clones of the sets it is given (CKeySet::Clone: new set objects sharing
// the immutable keys and records), one per id; later changes to a caller's object never reach
// it. Lookups hand out the stored pointers themselves, GetKeySets clones. Output lists are
// appended to, never cleared; lists come in id order. Errors are exc::runtime_exc_t and leave the
// store as it was.
//
// Thread-safety: every operation holds the store's recursive mutex from start to end, so the store
// may be used from any thread and an operation may call another on the same thread. The key sets
// carry their own locks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "CommonLib/crypto/openssl/crypto_processing_policy.h"
#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/key_set_collection.h"
#include "CommonLib/crypto/openssl/key_set_id.h"

namespace crypto {

class CRuntimeKeyStore : private boost::noncopyable {
public:
    using key_set_list_t = std::vector<boost::shared_ptr<CKeySet>>;
    using key_set_id_list_t = std::vector<boost::shared_ptr<CKeySetId>>;

    // An empty store with three empty policies (Boost's thread-resource error when the mutex
    // cannot be made).
    CRuntimeKeyStore() = default;

    // Stores a clone of the set under its id, replacing the set stored there. An empty pointer:
    // "Key set is not specified.".
    void AddKeySet(const boost::shared_ptr<CKeySet>& key_set);
    // AddKeySet for each set, in the collection's order, under one lock; an empty pointer in it
    // stores nothing of the collection.
    void AddKeySets(const CKeySetCollection& key_sets);
    // Removes the set of each id that is stored; absent ids are passed over. An empty pointer
    // among them: "Key set ID is not specified." and nothing is removed.
    void RemoveKeySets(const key_set_id_list_t& ids);
    // Removes every set; the policies stay.
    void Clear();

    // The stored set (not a clone), or an empty pointer. The shared form refuses an empty id
    // pointer with "Key set ID is not specified.".
    boost::shared_ptr<CKeySet> FindKeySet(const CKeySetId& id) const;
    boost::shared_ptr<CKeySet> FindKeySet(const boost::shared_ptr<CKeySetId>& id) const;
    // The stored set of the id whose 16 bytes `text` is the Base64 of; an empty pointer for an
    // empty text, for Base64 of any other length, and for an id not stored.
    boost::shared_ptr<CKeySet> FindKeySetByText(const std::string& text) const;
    // The stored set; an id not stored raises "Key set (id: '%1') doesn't exist in runtime
    // store." (%1 the 32 hex digits), the shared form also "Key set ID is not specified.".
    boost::shared_ptr<CKeySet> GetKeySet(const boost::shared_ptr<CKeySetId>& id) const;
    boost::shared_ptr<CKeySet> GetKeySet(const CKeySetId& id) const;

    // Appends a clone of every stored set.
    void GetKeySets(key_set_list_t& out) const;
    // Appends the stored sets (not clones) whose role is `role`.
    void GetKeySetsByRole(int role, key_set_list_t& out) const;
    // Appends the text of every stored id.
    void GetKeySetIds(std::vector<std::string>& out) const;

    // Copies of the policies in and out of the three slots; what each serves is the user's.
    void SetFirstPolicy(const SCryptoProcessingPolicy& policy);
    void SetSecondPolicy(const SCryptoProcessingPolicy& policy);
    void SetThirdPolicy(const SCryptoProcessingPolicy& policy);
    SCryptoProcessingPolicy GetFirstPolicy() const;
    SCryptoProcessingPolicy GetSecondPolicy() const;
    SCryptoProcessingPolicy GetThirdPolicy() const;

    // A new store with a clone of every stored set under the same id and copies of the policies,
    // made under this store's lock.
    boost::shared_ptr<CRuntimeKeyStore> Clone() const;

private:
    mutable boost::recursive_mutex mutex_;
    // The fields below are guarded by mutex_.
    std::map<CKeySetId, boost::shared_ptr<CKeySet>> key_sets_;
    SCryptoProcessingPolicy first_policy_;
    SCryptoProcessingPolicy second_policy_;
    SCryptoProcessingPolicy third_policy_;
};

}  // namespace crypto
