#include "CommonLib/crypto/openssl/key_set_collection.h"

#include <algorithm>
#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/detail/record_fields.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/io_dev_adapter.h"

namespace crypto {

namespace {

// Key sets in ascending id order (KeySetIdPtrLess: a set without id first).
bool id_less(const boost::shared_ptr<CKeySet>& a, const boost::shared_ptr<CKeySet>& b) {
    return KeySetIdPtrLess()(a->GetId(), b->GetId());
}

}  // namespace

void CKeySetCollection::Add(const boost::shared_ptr<CKeySet>& key_set) {
    sets_.push_back(key_set);
}

void CKeySetCollection::Add(const CKeySetCollection& other) {
    // A copy first: `other` may be this collection.
    const list_t more = other.sets_;
    sets_.insert(sets_.end(), more.begin(), more.end());
}

void CKeySetCollection::InsertFront(const boost::shared_ptr<CKeySet>& key_set) {
    sets_.insert(sets_.begin(), key_set);
}

boost::shared_ptr<CKeySet> CKeySetCollection::Find(const SRawKeySetId& id) const {
    const CKeySetId wanted(id);
    for (const boost::shared_ptr<CKeySet>& set : sets_) {
        if (*set->GetId() == wanted) {
            return set;
        }
    }
    return boost::shared_ptr<CKeySet>();
}

boost::shared_ptr<CKeySet> CKeySetCollection::FindKeySet(const SRawKeySetId& id) const {
    boost::shared_ptr<CKeySet> set = Find(id);
    if (!set) {
        throw exc::runtime_exc_t("Keyset '%1' not found.", CKeySetId(id).ToString());
    }
    return set;
}

boost::shared_ptr<CKeySet> CKeySetCollection::FindByRole(int role) const {
    for (const boost::shared_ptr<CKeySet>& set : sets_) {
        if (set->GetRole() == role) {
            return set->Clone();
        }
    }
    return boost::shared_ptr<CKeySet>();
}

boost::shared_ptr<CKeySet> CKeySetCollection::First() const {
    return sets_.empty() ? boost::shared_ptr<CKeySet>() : sets_.front()->Clone();
}

bool CKeySetCollection::HasRole(int role) const {
    return std::any_of(sets_.begin(), sets_.end(),
                       [role](const boost::shared_ptr<CKeySet>& set) { return set->GetRole() == role; });
}

bool CKeySetCollection::NoneHasKeys() const {
    return std::none_of(sets_.begin(), sets_.end(),
                        [](const boost::shared_ptr<CKeySet>& set) { return set->HasKeys(); });
}

bool CKeySetCollection::AllHaveKeys() const {
    return std::all_of(sets_.begin(), sets_.end(),
                       [](const boost::shared_ptr<CKeySet>& set) { return set->HasKeys(); });
}

boost::shared_ptr<CKeySetCollection> CKeySetCollection::Clone() const {
    auto copy = boost::make_shared<CKeySetCollection>();
    for (const boost::shared_ptr<CKeySet>& set : sets_) {
        copy->Add(set->Clone());
    }
    return copy;
}

boost::shared_ptr<CKeySetCollection> CKeySetCollection::CloneByRole(int role) const {
    auto copy = boost::make_shared<CKeySetCollection>();
    CloneByRole(role, *copy);
    return copy;
}

void CKeySetCollection::CloneByRole(int role, CKeySetCollection& to) const {
    const list_t sets = sets_;  // `to` may be this collection
    for (const boost::shared_ptr<CKeySet>& set : sets) {
        if (set->GetRole() == role) {
            to.Add(set->Clone());
        }
    }
}

boost::shared_ptr<CKeySetCollection> CKeySetCollection::CloneByAlgorithm(int algorithm) const {
    auto copy = boost::make_shared<CKeySetCollection>();
    CloneByAlgorithm(algorithm, *copy);
    return copy;
}

void CKeySetCollection::CloneByAlgorithm(int algorithm, CKeySetCollection& to) const {
    const list_t sets = sets_;
    for (const boost::shared_ptr<CKeySet>& set : sets) {
        if (set->GetAlgorithm() == algorithm) {
            to.Add(set->Clone());
        }
    }
}

bool CKeySetCollection::operator==(const CKeySetCollection& other) const {
    if (sets_.size() != other.sets_.size()) {
        return false;
    }
    list_t mine = sets_;
    list_t theirs = other.sets_;
    std::stable_sort(mine.begin(), mine.end(), id_less);
    std::stable_sort(theirs.begin(), theirs.end(), id_less);
    for (size_t i = 0; i < mine.size(); ++i) {
        if (!(*mine[i] == theirs[i])) {
            return false;
        }
    }
    return true;
}

void CKeySetCollection::Serialize(io::io_dev_redirector_t& stream) const {
    detail::write_u32(stream, range_cast<uint32_t>(sets_.size()));
    for (const boost::shared_ptr<CKeySet>& set : sets_) {
        set->Serialize(stream);
    }
}

void CKeySetCollection::Serialize(io::IWriteOnlyDev& dev) const {
    io::binary_stream_tt stream(io::io_dev_write_adapter_t<>::create(&dev));
    Serialize(stream);
}

boost::shared_ptr<CKeySetCollection> CKeySetCollection::Deserialize(io::io_dev_redirector_t& stream) {
    const uint32_t count = detail::read_u32(stream);
    auto collection = boost::make_shared<CKeySetCollection>();
    // The count is the stream's claim: the list grows with the sets that really arrive.
    for (uint32_t i = 0; i < count; ++i) {
        collection->Add(CKeySet::Deserialize(stream));
    }
    return collection;
}

boost::shared_ptr<CKeySetCollection> CKeySetCollection::Deserialize(io::IReadOnlyDev& dev) {
    io::binary_stream_tt stream(io::io_dev_read_adapter_t<>::create(&dev));
    return Deserialize(stream);
}

boost::shared_ptr<CKeySetCollection> CKeySetCollection::HasPath(
    const boost::shared_ptr<CKeySet>& destination, const boost::shared_ptr<CKeySet>& source) const {
    try {
        if (!source) {
            auto path = boost::make_shared<CKeySetCollection>();
            if (destination) {
                path->Add(destination->Clone());
            }
            return path;
        }
        if (!destination) {
            return boost::shared_ptr<CKeySetCollection>();
        }
        return FindPath(destination, source);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to check whether there is path between encryption keys", e);
    }
}

boost::shared_ptr<CKeySetCollection> CKeySetCollection::FindPath(
    const boost::shared_ptr<CKeySet>& destination, const boost::shared_ptr<CKeySet>& source) const {
    const boost::shared_ptr<CKeySetId> wanted = destination->GetId();
    queue_t queue;
    auto start = boost::make_shared<CKeySetCollection>();
    start->Add(source);
    queue.push_back(start);
    // First in, first out: paths are taken in the order they were queued.
    for (size_t next = 0; next < queue.size(); ++next) {
        const boost::shared_ptr<CKeySetCollection> path = queue[next];
        queue[next].reset();
        if (path->empty()) {
            continue;
        }
        const boost::shared_ptr<CKeySet>& head = path->sets_.front();
        if (IsSameKeySetId(head->GetId(), wanted)) {
            return path;
        }
        for (const boost::shared_ptr<CRestoreKeyRepairRec>& record : head->GetRepairRecords()) {
            ExtendPath(*path, record->GetMasterKeyId(), queue);
        }
    }
    return boost::shared_ptr<CKeySetCollection>();
}

void CKeySetCollection::ExtendPath(const CKeySetCollection& path,
                                   const boost::shared_ptr<CKeySetId>& master_id, queue_t& queue) const {
    for (const boost::shared_ptr<CKeySet>& set : path.sets_) {
        if (*set->GetId() == *master_id) {
            logging::dmn_section().warning("There is a circle in path from source key to destination");
            return;
        }
    }
    const boost::shared_ptr<CKeySet> master = Find(master_id->GetRaw());
    if (!master) {
        return;
    }
    boost::shared_ptr<CKeySetCollection> longer = path.Clone();
    longer->InsertFront(master);
    queue.push_back(longer);
}

}  // namespace crypto
