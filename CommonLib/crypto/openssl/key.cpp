#include "CommonLib/crypto/openssl/key.h"

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/detail/record_fields.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/text/secure_zero.h"

namespace crypto {

std::string CKeyTypeToString(int type) {
    switch (type) {
        case enPrivateKey:
            return "enPrivateKey";
        case enPublicKey:
            return "enPublicKey";
        case enAESIVKey:
            return "enAESIVKey";
        case enUnknownKey:
            return "enUnknownKey";
        default:
            return std::to_string(type);
    }
}

CKey::CKey(int type, const secure_array_t& bytes)
    : type_(type), blob_(boost::make_shared<secure_array_t>(bytes.begin(), bytes.end())) {}

CKey::~CKey() {
    // Other holders of the array (none by design) must not keep the key bytes either.
    if (!blob_->empty()) {
        util::secure_zero(blob_->data(), blob_->size());
        blob_->clear();
    }
    type_ = enUnknownKey;
}

boost::shared_ptr<CKey> CKey::Clone() const {
    return boost::make_shared<CKey>(type_, *blob_);
}

bool CKey::Equals(const boost::shared_ptr<CKey>& other) const {
    return other && other->type_ == type_ && *other->blob_ == *blob_;
}

boost::shared_ptr<CAesKeyIVBlob> CKey::GetAesKeyIV() const {
    try {
        if (type_ != enAESIVKey) {
            throw exc::runtime_exc_t("Unexpected key type: '%1'.", CKeyTypeToString(type_));
        }
        return CAesKeyIVBlob::Deserialize(blob_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to cast key blob to AES key.", e);
    }
}

uint64_t CKey::Serialize(io::io_dev_redirector_t& stream) const {
    detail::write_u32(stream, static_cast<uint32_t>(type_));
    detail::write_u32(stream, range_cast<uint32_t>(blob_->size()));
    if (!blob_->empty()) {
        io::write_exact(stream, blob_->data(), blob_->size());
    }
    return blob_->size();
}

boost::shared_ptr<CKey> CKey::Deserialize(io::io_dev_redirector_t& stream) {
    try {
        const int type = static_cast<int32_t>(detail::read_u32(stream));
        const uint32_t length = detail::read_u32(stream);
        // The temporary wipes itself when it goes; the key keeps a copy of its own.
        const boost::shared_ptr<secure_array_t> bytes = detail::read_secure_bytes(stream, length);
        return boost::make_shared<CKey>(type, *bytes);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to de-serialize encryption key from memory stream.", e);
    }
}

}  // namespace crypto
