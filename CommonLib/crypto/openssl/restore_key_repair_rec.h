// crypto::CRestoreKeyRepairRec: a note on a key set that it can be restored with the help of
// another key set, the master, named by its id. The restore blob is opaque here.
//
//   auto rec = boost::make_shared<crypto::CRestoreKeyRepairRec>(master_id, blob);
//
// Binary form (one repair record), little-endian: u32 16, the 16 master id bytes, u32 blob
// length, the blob bytes.
//
// Immutable; shared between threads without a lock.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace crypto {

class CRestoreKeyRepairRec {
public:
    // Shares both. An empty id pointer raises exc::runtime_exc_t "Master key id cannot be null",
    // an empty blob pointer "Restore blob cannot be null" (a blob of zero bytes is fine).
    CRestoreKeyRepairRec(boost::shared_ptr<CKeySetId> master_key_id,
                         boost::shared_ptr<secure_array_t> restore_blob);

    boost::shared_ptr<CKeySetId> GetMasterKeyId() const { return master_key_id_; }
    boost::shared_ptr<secure_array_t> GetRestoreBlob() const { return restore_blob_; }

    // Writes the record (exact transfers); failures get the trace line "Failed to serialize keyset
    // repair record from memory stream.".
    void Serialize(io::io_dev_redirector_t& stream) const;
    // Reads one record. A master id length other than 16 raises exc::runtime_exc_t "The size of
    // the serialized keyset id is unexpected (%1)." (%1 signed); short fields the read_exact
    // error; the blob is taken as it arrives. Every failure gets the trace line "Failed to
    // de-serialize keyset repair record from memory stream.".
    static boost::shared_ptr<CRestoreKeyRepairRec> Deserialize(io::io_dev_redirector_t& stream);

private:
    boost::shared_ptr<CKeySetId> master_key_id_;
    boost::shared_ptr<secure_array_t> restore_blob_;
};

}  // namespace crypto
