#include "CommonLib/crypto/openssl/aes_key_iv_blob.h"

#include <string>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/mem_stream.h"

namespace crypto {

namespace {

constexpr size_t kKeyLengthOffset = 18;
constexpr size_t kIvLengthOffset = 22;

void put_u32(unsigned char* out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t get_u32(const unsigned char* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

const unsigned char* first_byte(const boost::shared_ptr<secure_array_t>& bytes) {
    return bytes && !bytes->empty() ? reinterpret_cast<const unsigned char*>(bytes->data()) : nullptr;
}

// `length` bytes of the blob in a new array; the length is checked against what the blob still
// holds first, so a stated length never makes an array larger than the blob.
boost::shared_ptr<secure_array_t> read_part(io::mem_stream_tt<secure_array_t>& stream, uint32_t length) {
    io::require_available(stream.remaining(), length);
    auto part = boost::make_shared<secure_array_t>(length);
    if (length != 0) {
        io::read_exact(stream, part->data(), length);
    }
    return part;
}

}  // namespace

CAesKeyIVBlob::CAesKeyIVBlob(boost::shared_ptr<secure_array_t> key, boost::shared_ptr<secure_array_t> iv)
    : key_(std::move(key)), iv_(std::move(iv)) {}

const unsigned char* CAesKeyIVBlob::GetKeyData() const {
    return first_byte(key_);
}

const unsigned char* CAesKeyIVBlob::GetIvData() const {
    return first_byte(iv_);
}

size_t CAesKeyIVBlob::GetKeySize() const {
    return key_ ? key_->size() : 0;
}

size_t CAesKeyIVBlob::GetIvSize() const {
    return iv_ ? iv_->size() : 0;
}

boost::shared_ptr<secure_array_t> CAesKeyIVBlob::Serialize() const {
    io::mem_stream_tt<secure_array_t> stream(boost::make_shared<secure_array_t>());
    unsigned char header[kHeaderSize] = {};
    put_u32(header + kKeyLengthOffset, range_cast<uint32_t>(GetKeySize()));
    put_u32(header + kIvLengthOffset, range_cast<uint32_t>(GetIvSize()));
    io::write_exact(stream, header, sizeof header);
    if (GetKeySize() != 0) {
        io::write_exact(stream, key_->data(), key_->size());
    }
    if (GetIvSize() != 0) {
        io::write_exact(stream, iv_->data(), iv_->size());
    }
    return stream.get_buffer();
}

boost::shared_ptr<CAesKeyIVBlob> CAesKeyIVBlob::Deserialize(const boost::shared_ptr<secure_array_t>& blob) {
    try {
        io::mem_stream_tt<secure_array_t> stream(blob ? blob : boost::make_shared<secure_array_t>());
        unsigned char header[kHeaderSize] = {};
        io::read_exact(stream, header, sizeof header);
        const uint32_t key_length = get_u32(header + kKeyLengthOffset);
        const uint32_t iv_length = get_u32(header + kIvLengthOffset);
        auto key = read_part(stream, key_length);
        auto iv = read_part(stream, iv_length);
        return boost::make_shared<CAesKeyIVBlob>(std::move(key), std::move(iv));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize AES key/IV blob, specified data size: '%1'.",
                                std::to_string(blob ? blob->size() : 0), e);
    }
}

}  // namespace crypto
