// crypto::CKeySetCollection: an ordered list of shared key sets with lookups by id, role and
// algorithm, filtered copies, an equality test, a binary form, and the key path search: a chain of
// key sets from a destination down to a source in which each set is the master of the next one
// through a repair record.
//
//   crypto::CKeySetCollection all;
//   all.Add(storage_key);  all.Add(master_key);
//   auto path = all.HasPath(master_key, storage_key);   // master_key, storage_key; or empty
//
// Order is the order of insertion (or of the stream); duplicates are kept. Copying a collection
// copies the pointers, not the sets; the copies made by Clone, First and FindByRole are
// CKeySet::Clone (new set objects sharing the keys and records).
//
// Binary form: u32 key set count, then each key set record (key_set.h) in list order.
//
// No lock of its own (each key set has its own): a collection is used by one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace crypto {

class CKeySetCollection {
public:
    using list_t = std::vector<boost::shared_ptr<CKeySet>>;
    using const_iterator = list_t::const_iterator;

    CKeySetCollection() = default;

    size_t size() const { return sets_.size(); }
    bool empty() const { return sets_.empty(); }
    const_iterator begin() const { return sets_.begin(); }
    const_iterator end() const { return sets_.end(); }

    // Appends the pointer / all pointers of `other`, in order.
    void Add(const boost::shared_ptr<CKeySet>& key_set);
    void Add(const CKeySetCollection& other);
    // Inserts the pointer before the first element.
    void InsertFront(const boost::shared_ptr<CKeySet>& key_set);

    // The first set (its own pointer) whose id is `id`; empty when there is none.
    boost::shared_ptr<CKeySet> Find(const SRawKeySetId& id) const;
    // The same; none raises exc::runtime_exc_t "Keyset '%1' not found." (%1 the id's text).
    boost::shared_ptr<CKeySet> FindKeySet(const SRawKeySetId& id) const;
    // A clone of the first set of `role`, of the first set at all; empty when there is none.
    boost::shared_ptr<CKeySet> FindByRole(int role) const;
    boost::shared_ptr<CKeySet> First() const;
    bool HasRole(int role) const;
    // No set / every set has keys; both true for an empty collection.
    bool NoneHasKeys() const;
    bool AllHaveKeys() const;

    // Clones of every set, or of the sets of a role or an algorithm, in order: in a new
    // collection, or appended to `to`.
    boost::shared_ptr<CKeySetCollection> Clone() const;
    boost::shared_ptr<CKeySetCollection> CloneByRole(int role) const;
    void CloneByRole(int role, CKeySetCollection& to) const;
    boost::shared_ptr<CKeySetCollection> CloneByAlgorithm(int algorithm) const;
    void CloneByAlgorithm(int algorithm, CKeySetCollection& to) const;

    // The same sets whatever their order: equal sizes, and the lists sorted by id match place by
    // place under CKeySet::operator==.
    bool operator==(const CKeySetCollection& other) const;
    bool operator!=(const CKeySetCollection& other) const { return !(*this == other); }

    // Writes the binary form (exact transfers; the sets' own failures pass through).
    void Serialize(io::io_dev_redirector_t& stream) const;
    void Serialize(io::IWriteOnlyDev& dev) const;
    // Reads the binary form; the count reserves nothing, sets are appended as they are read, and a
    // failure returns no collection.
    static boost::shared_ptr<CKeySetCollection> Deserialize(io::io_dev_redirector_t& stream);
    static boost::shared_ptr<CKeySetCollection> Deserialize(io::IReadOnlyDev& dev);

    // Called on the collection of all key sets: the key path from `destination` down to `source`
    // (first element the destination, last the source), or an empty pointer when there is none.
    // An empty source gives a one-element path holding a clone of the destination (an empty
    // collection when the destination is empty too); an empty destination with a source gives
    // none. Failures get the trace line "Failed to check whether there is path between
    // encryption keys".
    boost::shared_ptr<CKeySetCollection> HasPath(const boost::shared_ptr<CKeySet>& destination,
                                                 const boost::shared_ptr<CKeySet>& source) const;
    // The breadth-first search of HasPath over non-empty ends: paths grow from the source through
    // the masters named by repair records (in record order) that this collection holds; the first
    // path reaching the destination's id wins. A master already on a path is a circle, logged as
    // the warning "There is a circle in path from source key to destination" on "dmn" and not
    // followed; a master this collection lacks ends its branch.
    boost::shared_ptr<CKeySetCollection> FindPath(const boost::shared_ptr<CKeySet>& destination,
                                                  const boost::shared_ptr<CKeySet>& source) const;

private:
    using queue_t = std::vector<boost::shared_ptr<CKeySetCollection>>;

    // Queues a clone of `path` with the set of `master_id` in front, unless that closes a circle
    // or the set is not in this collection.
    void ExtendPath(const CKeySetCollection& path, const boost::shared_ptr<CKeySetId>& master_id,
                    queue_t& queue) const;

    list_t sets_;
};

}  // namespace crypto
