#include "CommonLib/crypto/openssl/restore_key_repair_rec.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/detail/record_fields.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"

namespace crypto {

CRestoreKeyRepairRec::CRestoreKeyRepairRec(boost::shared_ptr<CKeySetId> master_key_id,
                                           boost::shared_ptr<secure_array_t> restore_blob)
    : master_key_id_(std::move(master_key_id)), restore_blob_(std::move(restore_blob)) {
    if (!master_key_id_) {
        throw exc::runtime_exc_t("Master key id cannot be null");
    }
    if (!restore_blob_) {
        throw exc::runtime_exc_t("Restore blob cannot be null");
    }
}

void CRestoreKeyRepairRec::Serialize(io::io_dev_redirector_t& stream) const {
    try {
        detail::write_u32(stream, CKeySetId::kSize);
        io::write_exact(stream, master_key_id_->GetData(), CKeySetId::kSize);
        detail::write_u32(stream, range_cast<uint32_t>(restore_blob_->size()));
        if (!restore_blob_->empty()) {
            io::write_exact(stream, restore_blob_->data(), restore_blob_->size());
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize keyset repair record from memory stream.", e);
    }
}

boost::shared_ptr<CRestoreKeyRepairRec> CRestoreKeyRepairRec::Deserialize(io::io_dev_redirector_t& stream) {
    try {
        const uint32_t id_length = detail::read_u32(stream);
        if (id_length != CKeySetId::kSize) {
            throw exc::runtime_exc_t("The size of the serialized keyset id is unexpected (%1).",
                                     static_cast<int32_t>(id_length));
        }
        SRawKeySetId raw;
        io::read_exact(stream, raw.bytes, CKeySetId::kSize);
        const uint32_t blob_length = detail::read_u32(stream);
        auto blob = detail::read_secure_bytes(stream, blob_length);
        return boost::make_shared<CRestoreKeyRepairRec>(boost::make_shared<CKeySetId>(raw), std::move(blob));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to de-serialize keyset repair record from memory stream.", e);
    }
}

}  // namespace crypto
