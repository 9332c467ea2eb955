// crypto::CKeySet: the unit in which keys are stored, exchanged and selected: an id, the
// algorithm its keys are for, a role, a description, the keys (key.h), repair records
// (restore_key_repair_rec.h) and a creation time. The AES cipher context takes its key and IV from
// the set's enAESIVKey key, the RSA contexts keep PEM keys in one, the runtime key store holds sets
// by id, and connections name theirs in messages through ToString:
//
//   auto set = boost::make_shared<crypto::CKeySet>(id, crypto::kAlgorithmAes256Cbc, L"backup",
//                                                  crypto::kRoleSession, keys, repairs, created);
//   set->FindKey(crypto::enAESIVKey)->GetAesKeyIV();
//   set->ToString();   // "ID: 00ff... (session), keys: 1, repair records: 0"
//
// Binary form, version 1, every integer a little-endian u32: version 1, algorithm, description
// length, the description in UTF-8, role, key count, repair record count, creation time low and
// high halves, the key records, the repair records, then the id record.
//
// Nothing changes after construction. Every operation holds the set's recursive mutex, so a set
// may be shared between threads; the keys and records it lists are immutable and shared with
// whoever handed them in (the lists are copied, not the objects).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "CommonLib/crypto/openssl/key.h"
#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/crypto/openssl/restore_key_repair_rec.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/text/filetime.h"

namespace crypto {

// The algorithm codes of key sets (32-bit signed).
enum EKeyAlgorithm : int32_t {
    kAlgorithmAes256Cbc = 0,
    kAlgorithmRsa = 1,
};

// The role codes of key sets (32-bit signed); 0 and 7 are not roles.
enum EKeyRole : int32_t {
    kRoleSession = 1,
    kRoleStorage = 2,
    kRoleMeta = 3,
    kRoleEnterprise = 4,
    kRoleUser = 5,
    kRoleArchive = 6,
    kRolePolicy = 8,
    kRoleAgent = 9,
    kRoleNasSession = 10,
    kRoleNasBackup = 11,
    kRoleKmsMaster = 12,
};

// "AES256CBC", "RSA"; any other code "Unknown Algorithm".
std::string KeyAlgorithmToString(int algorithm);
// "session", "storage", "meta", "enterprise", "user", "archive", "policy", "agent",
// "nas session", "nas backup", "kms master"; any other code "unknown ('%1')" (its decimal text).
std::string KeyRoleToString(int role);

class CKeySet {
public:
    using key_list_t = std::vector<boost::shared_ptr<CKey>>;
    using repair_list_t = std::vector<boost::shared_ptr<CRestoreKeyRepairRec>>;

    // A set over the given id (which must not be empty: exc::runtime_exc_t "Keyset id cannot be
    // null"), lists and values. The mutex's creation may fail with Boost's thread-resource error.
    CKeySet(boost::shared_ptr<CKeySetId> id, int algorithm, std::wstring description, int role,
            key_list_t keys, repair_list_t repair_records, const FILETIME& creation_time);
    CKeySet(const CKeySet&) = delete;
    CKeySet& operator=(const CKeySet&) = delete;

    boost::shared_ptr<CKeySetId> GetId() const;
    int GetAlgorithm() const;
    int GetRole() const;
    std::wstring GetDescription() const;
    FILETIME GetCreationTime() const;
    // Copies of the lists, in their order.
    key_list_t GetKeys() const;
    repair_list_t GetRepairRecords() const;

    // Whether the set holds at least one key.
    bool HasKeys() const;
    // The first key in list order of `type`; empty when there is none.
    boost::shared_ptr<CKey> FindKey(int type) const;
    // Whether `other` is the same set for the purposes of key set collections: false for an empty
    // pointer; otherwise equal algorithms, roles, ids and key counts, descriptions of the same
    // length (their characters are not compared), and for each key of this set, in order, the
    // first key of its type in `other` Equals it. Repair records and creation times are not
    // compared. The other set's lock is taken apart from this one's, never both at once.
    bool operator==(const boost::shared_ptr<CKeySet>& other) const;
    // A new set with the same id pointer, values and lists (keys and records shared).
    boost::shared_ptr<CKeySet> Clone() const;
    // A new set with the same id pointer, values and repair records, and a copy of each key that
    // is not secret: since every key counts as secret, no keys.
    boost::shared_ptr<CKeySet> ClonePublic() const;

    // "ID: <id> (<role text>)", then, unless the process's log hides sensitive data,
    // ", keys: <n>, repair records: <m>" and, with at least one record,
    // " (master keys: <id> <id> ...)". The log's flag is read at the first call in the process
    // and kept for its rest.
    std::string ToString() const;

    // Writes the binary form above under the set's lock (exact transfers). A description whose
    // UTF-8 form has 4 GiB or more raises the cast error "Unable to cast value from [m] to [j].
    // Value: [%3]"; the records' own failures pass through.
    void Serialize(io::io_dev_redirector_t& stream) const;
    // Reads one set. Texts: "Unknown keyset version: '%1'." (nothing more is read), a short word
    // the read_exact error, a short description "Failed to retrieve string from the IO device:
    // received less bytes (%1) than expected (%2).", malformed UTF-8 util::utf8_to_wide's error,
    // and those of the key, repair and id records. Counts and lengths reserve nothing in advance:
    // a large count reads on until a record fails. A failure returns no set.
    static boost::shared_ptr<CKeySet> Deserialize(io::io_dev_redirector_t& stream);

private:
    mutable boost::recursive_mutex mutex_;
    // The fields below are set once by the constructor; read under mutex_.
    int32_t algorithm_;
    boost::shared_ptr<CKeySetId> id_;
    std::wstring description_;
    key_list_t keys_;
    repair_list_t repair_records_;
    int32_t role_;
    FILETIME creation_time_;
};

}  // namespace crypto
