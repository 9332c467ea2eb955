#include "CommonLib/crypto/openssl/runtime_key_store.h"

#include <cstring>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"

namespace crypto {

namespace {

using lock_t = boost::lock_guard<boost::recursive_mutex>;

const char kNoKeySet[] = "Key set is not specified.";
const char kNoKeySetId[] = "Key set ID is not specified.";

}  // namespace

void CRuntimeKeyStore::AddKeySet(const boost::shared_ptr<CKeySet>& key_set) {
    if (!key_set) {
        throw exc::runtime_exc_t(kNoKeySet);
    }
    const lock_t lock(mutex_);
    key_sets_[*key_set->GetId()] = key_set->Clone();
}

void CRuntimeKeyStore::AddKeySets(const CKeySetCollection& key_sets) {
    const lock_t lock(mutex_);
    for (const boost::shared_ptr<CKeySet>& key_set : key_sets) {
        if (!key_set) {
            throw exc::runtime_exc_t(kNoKeySet);
        }
    }
    for (const boost::shared_ptr<CKeySet>& key_set : key_sets) {
        AddKeySet(key_set);
    }
}

void CRuntimeKeyStore::RemoveKeySets(const key_set_id_list_t& ids) {
    const lock_t lock(mutex_);
    for (const boost::shared_ptr<CKeySetId>& id : ids) {
        if (!id) {
            throw exc::runtime_exc_t(kNoKeySetId);
        }
    }
    for (const boost::shared_ptr<CKeySetId>& id : ids) {
        key_sets_.erase(*id);
    }
}

void CRuntimeKeyStore::Clear() {
    const lock_t lock(mutex_);
    key_sets_.clear();
}

boost::shared_ptr<CKeySet> CRuntimeKeyStore::FindKeySet(const CKeySetId& id) const {
    const lock_t lock(mutex_);
    const auto found = key_sets_.find(id);
    return found == key_sets_.end() ? boost::shared_ptr<CKeySet>() : found->second;
}

boost::shared_ptr<CKeySet> CRuntimeKeyStore::FindKeySet(const boost::shared_ptr<CKeySetId>& id) const {
    if (!id) {
        throw exc::runtime_exc_t(kNoKeySetId);
    }
    return FindKeySet(*id);
}

boost::shared_ptr<CKeySet> CRuntimeKeyStore::FindKeySetByText(const std::string& text) const {
    if (text.empty()) {
        return boost::shared_ptr<CKeySet>();
    }
    const std::string bytes = util::base64_decode(text);
    if (bytes.size() != CKeySetId::kSize) {
        return boost::shared_ptr<CKeySet>();
    }
    SRawKeySetId raw;
    std::memcpy(raw.bytes, bytes.data(), CKeySetId::kSize);
    return FindKeySet(CKeySetId(raw));
}

boost::shared_ptr<CKeySet> CRuntimeKeyStore::GetKeySet(const boost::shared_ptr<CKeySetId>& id) const {
    if (!id) {
        throw exc::runtime_exc_t(kNoKeySetId);
    }
    return GetKeySet(*id);
}

boost::shared_ptr<CKeySet> CRuntimeKeyStore::GetKeySet(const CKeySetId& id) const {
    boost::shared_ptr<CKeySet> key_set = FindKeySet(id);
    if (!key_set) {
        throw exc::runtime_exc_t("Key set (id: '%1') doesn't exist in runtime store.", id.ToString());
    }
    return key_set;
}

void CRuntimeKeyStore::GetKeySets(key_set_list_t& out) const {
    const lock_t lock(mutex_);
    for (const auto& entry : key_sets_) {
        out.push_back(entry.second->Clone());
    }
}

void CRuntimeKeyStore::GetKeySetsByRole(int role, key_set_list_t& out) const {
    const lock_t lock(mutex_);
    for (const auto& entry : key_sets_) {
        if (entry.second->GetRole() == role) {
            out.push_back(entry.second);
        }
    }
}

void CRuntimeKeyStore::GetKeySetIds(std::vector<std::string>& out) const {
    const lock_t lock(mutex_);
    for (const auto& entry : key_sets_) {
        out.push_back(entry.first.ToString());
    }
}

void CRuntimeKeyStore::SetFirstPolicy(const SCryptoProcessingPolicy& policy) {
    const lock_t lock(mutex_);
    first_policy_ = policy;
}

void CRuntimeKeyStore::SetSecondPolicy(const SCryptoProcessingPolicy& policy) {
    const lock_t lock(mutex_);
    second_policy_ = policy;
}

void CRuntimeKeyStore::SetThirdPolicy(const SCryptoProcessingPolicy& policy) {
    const lock_t lock(mutex_);
    third_policy_ = policy;
}

SCryptoProcessingPolicy CRuntimeKeyStore::GetFirstPolicy() const {
    const lock_t lock(mutex_);
    return first_policy_;
}

SCryptoProcessingPolicy CRuntimeKeyStore::GetSecondPolicy() const {
    const lock_t lock(mutex_);
    return second_policy_;
}

SCryptoProcessingPolicy CRuntimeKeyStore::GetThirdPolicy() const {
    const lock_t lock(mutex_);
    return third_policy_;
}

boost::shared_ptr<CRuntimeKeyStore> CRuntimeKeyStore::Clone() const {
    auto copy = boost::make_shared<CRuntimeKeyStore>();
    const lock_t lock(mutex_);
    for (const auto& entry : key_sets_) {
        copy->key_sets_[entry.first] = entry.second->Clone();
    }
    copy->first_policy_ = first_policy_;
    copy->second_policy_ = second_policy_;
    copy->third_policy_ = third_policy_;
    return copy;
}

}  // namespace crypto
