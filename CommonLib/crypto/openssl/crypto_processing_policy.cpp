#include "CommonLib/crypto/openssl/crypto_processing_policy.h"

#include <exception>
#include <utility>

#include "CommonLib/crypto/openssl/detail/record_fields.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/io_dev_adapter.h"

namespace crypto {

std::string CryptoPolicyTypeToString(uint32_t type) {
    switch (type) {
        case enNoCryptoProcessing:
            return "enNoCryptoProcessing";
        case enDecrypt:
            return "enDecrypt";
        case enCrypt:
            return "enCrypt";
        default:
            return std::to_string(type);
    }
}

SCryptoProcessingPolicy::SCryptoProcessingPolicy(bool processing_on,
                                                 boost::shared_ptr<CKeySetId> target_key_set_id,
                                                 bool option_on)
    : option(option_on), processing(processing_on), targetKeySetId(std::move(target_key_set_id)) {}

ECryptoPolicyType SCryptoProcessingPolicy::GetType() const {
    if (!processing) {
        return enNoCryptoProcessing;
    }
    return targetKeySetId ? enCrypt : enDecrypt;
}

boost::shared_ptr<CKeySetId> SCryptoProcessingPolicy::GetEncryptionKeySetId() const {
    if (!targetKeySetId) {
        throw exc::runtime_exc_t("Encryption key is not specified for crypto processing policy (type:'%1').",
                                 CryptoPolicyTypeToString(GetType()));
    }
    return targetKeySetId;
}

std::string SCryptoProcessingPolicy::ToString() const {
    return "Policy: '" + CryptoPolicyTypeToString(GetType()) + "', target keyset ID: '" +
           (targetKeySetId ? targetKeySetId->ToString() : std::string("null")) + "'";
}

void SCryptoProcessingPolicy::Serialize(io::io_dev_redirector_t& stream) const {
    const ECryptoPolicyType type = GetType();
    detail::write_u32(stream, type);
    detail::write_u32(stream, option ? 1 : 0);
    if (type == enCrypt) {
        targetKeySetId->Serialize(stream);
    }
}

void SCryptoProcessingPolicy::Serialize(io::IWriteOnlyDev& dev) const {
    io::binary_stream_tt stream(io::io_dev_write_adapter_t<>::create(&dev));
    Serialize(stream);
}

SCryptoProcessingPolicy SCryptoProcessingPolicy::Deserialize(io::io_dev_redirector_t& stream) {
    try {
        const uint32_t type = detail::read_u32(stream);
        const bool option_on = detail::read_u32(stream) != 0;
        switch (type) {
            case enNoCryptoProcessing:
                return SCryptoProcessingPolicy(false, nullptr, option_on);
            case enDecrypt:
                return SCryptoProcessingPolicy(true, nullptr, option_on);
            default:
                // Codes above 2 read as encrypting: the peer wrote an id after them.
                return SCryptoProcessingPolicy(true, CKeySetId::Deserialize(stream), option_on);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize crypto policy.", e);
    }
}

SCryptoProcessingPolicy SCryptoProcessingPolicy::Deserialize(io::IReadOnlyDev& dev) {
    io::binary_stream_tt stream(io::io_dev_read_adapter_t<>::create(&dev));
    return Deserialize(stream);
}

}  // namespace crypto
