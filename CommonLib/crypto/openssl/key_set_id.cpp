#include "CommonLib/crypto/openssl/key_set_id.h"

#include <cstdlib>
#include <cstring>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/detail/record_fields.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/io_dev_adapter.h"

namespace crypto {

namespace {

template <typename Bytes>
CKeySetId from_bytes(const Bytes& bytes, const char* length_error) {
    if (bytes.size() != CKeySetId::kSize) {
        throw exc::runtime_exc_t(length_error, bytes.size(), CKeySetId::kSize);
    }
    SRawKeySetId raw;
    std::memcpy(raw.bytes, bytes.data(), CKeySetId::kSize);
    return CKeySetId(raw);
}

const char kBlobLengthError1[] =
    "Cannot initialize keyset id by blob: unexpected length of the blob '%1' ( expected: '%2').";
const char kBlobLengthError2[] =
    "Cannot initialize keyset id by blob: unexpected length of the blob '%1' (expected: '%2').";

}  // namespace

std::string CKeySetId::ToString() const {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(2 * kSize, '0');
    for (size_t i = 0; i < kSize; ++i) {
        text[2 * i] = kDigits[raw_.bytes[i] >> 4];
        text[2 * i + 1] = kDigits[raw_.bytes[i] & 0x0f];
    }
    return text;
}

CKeySetId CKeySetId::FromString(const std::string& text) {
    SRawKeySetId raw;
    for (size_t k = 0; k < kSize; ++k) {
        const size_t at = 2 * k;
        // Never past the text: a pair that starts at its end is empty, one that starts on its last
        // character has one digit; strtoul then stops before the pair's end.
        char pair[3] = {};
        for (size_t i = 0; i < 2 && at + i < text.size(); ++i) {
            pair[i] = text[at + i];
            if (pair[i] == '\0') {
                break;
            }
        }
        char* end = nullptr;
        const unsigned long value = std::strtoul(pair, &end, 16);
        if (end != pair + 2) {
            throw exc::runtime_exc_t("Cannot decode keyset id from string '%1' at location %2.", text, at);
        }
        raw.bytes[k] = static_cast<uint8_t>(value & 0xff);
    }
    return CKeySetId(raw);
}

CKeySetId CKeySetId::FromBlob(const std::vector<unsigned char>& bytes) {
    return from_bytes(bytes, kBlobLengthError1);
}

CKeySetId CKeySetId::FromBlob(const cnt::array_t<char>& bytes) {
    return from_bytes(bytes, kBlobLengthError2);
}

boost::shared_ptr<CKeySetId> CKeySetId::MakeShared(const std::vector<unsigned char>& bytes) {
    return boost::make_shared<CKeySetId>(FromBlob(bytes));
}

boost::shared_ptr<CKeySetId> CKeySetId::MakeShared(const cnt::array_t<char>& bytes) {
    return boost::make_shared<CKeySetId>(FromBlob(bytes));
}

boost::shared_ptr<CKeySetId> CKeySetId::MakeShared(
    const boost::shared_ptr<std::vector<unsigned char>>& bytes) {
    return bytes ? MakeShared(*bytes) : boost::shared_ptr<CKeySetId>();
}

boost::shared_ptr<CKeySetId> CKeySetId::MakeShared(const boost::shared_ptr<cnt::array_t<char>>& bytes) {
    return bytes ? MakeShared(*bytes) : boost::shared_ptr<CKeySetId>();
}

boost::shared_ptr<CKeySetId> CKeySetId::MakeNullShared() {
    return boost::make_shared<CKeySetId>();
}

bool CKeySetId::IsNull() const {
    return *this == kNullKeySetId;
}

bool CKeySetId::operator<(const CKeySetId& other) const {
    return std::memcmp(raw_.bytes, other.raw_.bytes, kSize) < 0;
}

bool CKeySetId::operator==(const CKeySetId& other) const {
    return std::memcmp(raw_.bytes, other.raw_.bytes, kSize) == 0;
}

void CKeySetId::Serialize(io::io_dev_redirector_t& stream) const {
    detail::write_u32(stream, kSize);
    io::write_exact(stream, raw_.bytes, kSize);
}

void CKeySetId::Serialize(io::IWriteOnlyDev& dev) const {
    io::binary_stream_tt stream(io::io_dev_write_adapter_t<>::create(&dev));
    Serialize(stream);
}

boost::shared_ptr<CKeySetId> CKeySetId::Deserialize(io::io_dev_redirector_t& stream) {
    try {
        const uint32_t length = detail::read_u32(stream);
        if (length != kSize) {
            throw exc::runtime_exc_t(
                "Serialized size of the SRawKeySetId is unexpected (%1). Expected size: '%2'.",
                static_cast<int32_t>(length), kSize);
        }
        SRawKeySetId raw;
        io::read_exact(stream, raw.bytes, kSize);
        return boost::make_shared<CKeySetId>(raw);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize keyset.", e);
    }
}

boost::shared_ptr<CKeySetId> CKeySetId::Deserialize(io::IReadOnlyDev& dev) {
    io::binary_stream_tt stream(io::io_dev_read_adapter_t<>::create(&dev));
    return Deserialize(stream);
}

bool IsSameKeySetId(const boost::shared_ptr<CKeySetId>& a, const boost::shared_ptr<CKeySetId>& b) {
    const bool a_none = !a || a->IsNull();
    const bool b_none = !b || b->IsNull();
    if (a_none || b_none) {
        return a_none == b_none;
    }
    return *a == *b;
}

bool KeySetIdPtrLess::operator()(const boost::shared_ptr<CKeySetId>& a,
                                 const boost::shared_ptr<CKeySetId>& b) const {
    if (!a || !b) {
        return !a && b;
    }
    return *a < *b;
}

}  // namespace crypto
