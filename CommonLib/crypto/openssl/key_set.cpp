#include "CommonLib/crypto/openssl/key_set.h"

#include <utility>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "CommonLib/crypto/openssl/detail/record_fields.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/text/text_encoding.h"

namespace crypto {

namespace {

using lock_t = boost::lock_guard<boost::recursive_mutex>;

constexpr uint32_t kKeySetVersion = 1;

// The log's hide-sensitive-data flag as it stood at the first look; a later change of the flag
// does not change how key sets are described.
bool hides_key_details() {
    static const bool hide = [] {
        const boost::shared_ptr<logging::log_t> log = logging::log_t::instance();
        return log && log->hides_sensitive_data();
    }();
    return hide;
}

}  // namespace

std::string KeyAlgorithmToString(int algorithm) {
    switch (algorithm) {
        case kAlgorithmAes256Cbc:
            return "AES256CBC";
        case kAlgorithmRsa:
            return "RSA";
        default:
            return "Unknown Algorithm";
    }
}

std::string KeyRoleToString(int role) {
    switch (role) {
        case kRoleSession:
            return "session";
        case kRoleStorage:
            return "storage";
        case kRoleMeta:
            return "meta";
        case kRoleEnterprise:
            return "enterprise";
        case kRoleUser:
            return "user";
        case kRoleArchive:
            return "archive";
        case kRolePolicy:
            return "policy";
        case kRoleAgent:
            return "agent";
        case kRoleNasSession:
            return "nas session";
        case kRoleNasBackup:
            return "nas backup";
        case kRoleKmsMaster:
            return "kms master";
        default:
            return format_message("unknown ('%1')", role);
    }
}

CKeySet::CKeySet(boost::shared_ptr<CKeySetId> id, int algorithm, std::wstring description, int role,
                 key_list_t keys, repair_list_t repair_records, const FILETIME& creation_time)
    : algorithm_(algorithm),
      id_(std::move(id)),
      description_(std::move(description)),
      keys_(std::move(keys)),
      repair_records_(std::move(repair_records)),
      role_(role),
      creation_time_(creation_time) {
    // Descriptions, stores and the binary form all name a set by its id.
    if (!id_) {
        throw exc::runtime_exc_t("Keyset id cannot be null");
    }
}

boost::shared_ptr<CKeySetId> CKeySet::GetId() const {
    const lock_t lock(mutex_);
    return id_;
}

int CKeySet::GetAlgorithm() const {
    const lock_t lock(mutex_);
    return algorithm_;
}

int CKeySet::GetRole() const {
    const lock_t lock(mutex_);
    return role_;
}

std::wstring CKeySet::GetDescription() const {
    const lock_t lock(mutex_);
    return description_;
}

FILETIME CKeySet::GetCreationTime() const {
    const lock_t lock(mutex_);
    return creation_time_;
}

CKeySet::key_list_t CKeySet::GetKeys() const {
    const lock_t lock(mutex_);
    return keys_;
}

CKeySet::repair_list_t CKeySet::GetRepairRecords() const {
    const lock_t lock(mutex_);
    return repair_records_;
}

bool CKeySet::HasKeys() const {
    const lock_t lock(mutex_);
    return !keys_.empty();
}

bool CKeySet::operator==(const boost::shared_ptr<CKeySet>& other) const {
    if (!other) {
        return false;
    }
    // The other set's values first, each under its own lock, so that two threads comparing two
    // sets both ways never hold both locks.
    const int other_algorithm = other->GetAlgorithm();
    const int other_role = other->GetRole();
    const size_t other_description_length = other->GetDescription().size();
    const boost::shared_ptr<CKeySetId> other_id = other->GetId();
    const size_t other_key_count = other->GetKeys().size();
    key_list_t keys;
    {
        const lock_t lock(mutex_);
        if (algorithm_ != other_algorithm || role_ != other_role ||
            description_.size() != other_description_length || *id_ != *other_id ||
            keys_.size() != other_key_count) {
            return false;
        }
        keys = keys_;
    }
    for (const boost::shared_ptr<CKey>& key : keys) {
        if (!key->Equals(other->FindKey(key->GetType()))) {
            return false;
        }
    }
    return true;
}

boost::shared_ptr<CKey> CKeySet::FindKey(int type) const {
    const lock_t lock(mutex_);
    for (const boost::shared_ptr<CKey>& key : keys_) {
        if (key->GetType() == type) {
            return key;
        }
    }
    return boost::shared_ptr<CKey>();
}

boost::shared_ptr<CKeySet> CKeySet::Clone() const {
    const lock_t lock(mutex_);
    return boost::make_shared<CKeySet>(id_, algorithm_, description_, role_, keys_, repair_records_,
                                       creation_time_);
}

boost::shared_ptr<CKeySet> CKeySet::ClonePublic() const {
    const lock_t lock(mutex_);
    key_list_t public_keys;
    for (const boost::shared_ptr<CKey>& key : keys_) {
        if (!key->IsSecret()) {
            public_keys.push_back(key->Clone());
        }
    }
    return boost::make_shared<CKeySet>(id_, algorithm_, description_, role_, std::move(public_keys),
                                       repair_records_, creation_time_);
}

std::string CKeySet::ToString() const {
    const lock_t lock(mutex_);
    std::string text = "ID: " + id_->ToString() + " (" + KeyRoleToString(role_) + ")";
    if (hides_key_details()) {
        return text;
    }
    text += ", keys: " + std::to_string(keys_.size()) +
            ", repair records: " + std::to_string(repair_records_.size());
    if (!repair_records_.empty()) {
        text += " (master keys:";
        for (const boost::shared_ptr<CRestoreKeyRepairRec>& record : repair_records_) {
            text += " " + record->GetMasterKeyId()->ToString();
        }
        text += ")";
    }
    return text;
}

void CKeySet::Serialize(io::io_dev_redirector_t& stream) const {
    const lock_t lock(mutex_);
    detail::write_u32(stream, kKeySetVersion);
    detail::write_u32(stream, static_cast<uint32_t>(algorithm_));
    const std::string description = util::wide_to_utf8(description_);
    detail::write_u32(stream, range_cast<uint32_t>(description.size()));
    if (!description.empty()) {
        io::write_exact(stream, description.data(), description.size());
    }
    detail::write_u32(stream, static_cast<uint32_t>(role_));
    detail::write_u32(stream, range_cast<uint32_t>(keys_.size()));
    detail::write_u32(stream, range_cast<uint32_t>(repair_records_.size()));
    detail::write_u32(stream, creation_time_.dwLowDateTime);
    detail::write_u32(stream, creation_time_.dwHighDateTime);
    for (const boost::shared_ptr<CKey>& key : keys_) {
        key->Serialize(stream);
    }
    for (const boost::shared_ptr<CRestoreKeyRepairRec>& record : repair_records_) {
        record->Serialize(stream);
    }
    id_->Serialize(stream);
}

boost::shared_ptr<CKeySet> CKeySet::Deserialize(io::io_dev_redirector_t& stream) {
    const uint32_t version = detail::read_u32(stream);
    if (version != kKeySetVersion) {
        throw exc::runtime_exc_t("Unknown keyset version: '%1'.", version);
    }
    const int algorithm = static_cast<int32_t>(detail::read_u32(stream));
    std::string description;
    // The length word, then the bytes as they arrive ("Failed to retrieve string from the IO
    // device: ..." when they end early); a 32-bit length needs no further limit.
    io::read_length_prefixed_string(stream, description, UINT32_MAX);
    std::wstring wide_description = util::utf8_to_wide(description);
    const int role = static_cast<int32_t>(detail::read_u32(stream));
    const uint32_t key_count = detail::read_u32(stream);
    const uint32_t repair_count = detail::read_u32(stream);
    FILETIME creation_time;
    creation_time.dwLowDateTime = detail::read_u32(stream);
    creation_time.dwHighDateTime = detail::read_u32(stream);
    // The counts are the stream's claim: the lists grow with the records that really arrive.
    key_list_t keys;
    for (uint32_t i = 0; i < key_count; ++i) {
        keys.push_back(CKey::Deserialize(stream));
    }
    repair_list_t repair_records;
    for (uint32_t i = 0; i < repair_count; ++i) {
        repair_records.push_back(CRestoreKeyRepairRec::Deserialize(stream));
    }
    boost::shared_ptr<CKeySetId> id = CKeySetId::Deserialize(stream);
    return boost::make_shared<CKeySet>(std::move(id), algorithm, std::move(wide_description), role,
                                       std::move(keys), std::move(repair_records), creation_time);
}

}  // namespace crypto
