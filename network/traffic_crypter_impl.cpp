/*
 * Encrypts each write as one length-prefixed block and takes incoming blocks apart with a
 * four-state reader. Encrypt builds the block and Write sends it; both kinds of read go through
 * ReadBlocks, where Fill collects a header or a chunk, DecryptChunk turns a chunk into plaintext
 * and NextChunk prepares for what follows. One buffer serves all reader states in turn, and
 * position_ counts the bytes collected while filling and the bytes handed out while delivering.
 * The state outlives the call, so a read may stop inside a header or chunk and the next one
 * continues there.
 */
#include "network/traffic_crypter_impl.h"

#include <algorithm>
#include <cstring>

#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/crypto/openssl/cipher_context.h"
#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"

namespace alglib {
namespace crypter {

namespace {

constexpr size_t kHeaderSize = 4;
constexpr uint64_t kChunkSize = 4096;
constexpr size_t kAesBlock = 16;
constexpr uint64_t kMaxBlockSize = 2147483647;

void check_force_agent_tls() {
    if (CAgentOptions::Instance().GetForceAgentTLS() != 0) {
        throw exc::runtime_exc_t(
            "Using KeySet encryption is prohibited. This might happen if ForceAgentTLS option is on.");
    }
}

// The first chunk: the request rounded up to whole AES blocks, 4096 for a request of 0.
uint64_t first_chunk_size(size_t size) {
    if (size == 0) {
        return kChunkSize;
    }
    // Subtracting 1 first leaves whole multiples as they are: 16 gives 0 + 16 = 16, while 17 gives
    // 16 + 16 = 32.
    return ((static_cast<uint64_t>(size) - 1) & ~static_cast<uint64_t>(kAesBlock - 1)) + kAesBlock;
}

uint32_t read_le32(const char* bytes) {
    uint32_t value = 0;
    // Goes from the highest byte down; the cast to uint8_t keeps a negative char from spreading
    // its sign bits over the value.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[i]);
    }
    return value;
}

}  // namespace

// The buffer starts at header size to match the initial state kHeader, because Fill takes its
// target from the buffer's size alone.
CTrafficCrypterImpl::CTrafficCrypterImpl(io::INonBlockingIoDev* device,
                                         const boost::shared_ptr<crypto::CKeySet>& key_set)
    : buffer_(boost::make_shared<cnt::array_t<char>>(kHeaderSize)),
      device_(device),
      cipher_(crypto::CreateCipherContext(key_set, true)),
      stream_cipher_(crypto::CreateCipherContext(key_set)) {}

CTrafficCrypterImpl::~CTrafficCrypterImpl() = default;

// ---- Writing -----------------------------------------------------------------------------------

boost::shared_ptr<cnt::array_t<char>> CTrafficCrypterImpl::Encrypt(const byte_t* buffer, size_t n) {
    check_force_agent_tls();
    const int length = range_cast<int>(n);
    const int64_t encrypted = cipher_->GetEncryptedSize(length);
    // A length that passed the cast can still end up here: INT_MAX bytes are padded to 2147483648,
    // one above the limit. A negative size turns into a huge unsigned value and is refused too.
    if (static_cast<uint64_t>(encrypted) > kMaxBlockSize) {
        throw exc::runtime_exc_t("CTrafficCrypterImpl::Write: encrypted buffer size is out of range ('%1').",
                                 encrypted);
    }
    const auto block_size = static_cast<uint32_t>(encrypted);
    auto block = boost::make_shared<cnt::array_t<char>>(block_size + kHeaderSize);
    // Lowest byte first, the order read_le32 expects: a block size of 272 is stored as the bytes
    // 16, 1, 0, 0.
    for (size_t i = 0; i < kHeaderSize; ++i) {
        (*block)[i] = static_cast<char>((block_size >> (8 * i)) & 0xff);
    }
    cipher_->Encrypt(buffer, length, block->data() + kHeaderSize);
    return block;
}

std::streamsize CTrafficCrypterImpl::Write(const byte_t* buffer, size_t n) {
    const boost::shared_ptr<cnt::array_t<char>> block = Encrypt(buffer, n);
    const std::streamsize written =
        device_->Write(reinterpret_cast<const byte_t*>(block->data()), block->size());
    // The block is not kept, so the rest of a partly sent one could not follow later; the write
    // fails instead of returning a count.
    if (written < static_cast<std::streamsize>(block->size())) {
        throw exc::runtime_exc_t("CTrafficCrypterImpl::Write failed.");
    }
    // Counts plaintext, not wire bytes: for 5 bytes the device gets 4 + 16 = 20, and the caller
    // still sees 5.
    return static_cast<std::streamsize>(n);
}

bool CTrafficCrypterImpl::NonBlockingWrite(const byte_t*, size_t, std::streamsize&) {
    throw exc::CNotImplExc(
        "virtual bool alglib::crypter::CTrafficCrypterImpl::NonBlockingWrite(const byte_t*, size_t, "
        "std::streamsize&)");
}

// ---- Reading -----------------------------------------------------------------------------------

std::streamsize CTrafficCrypterImpl::Read(byte_t* buffer, size_t n) {
    return ReadBlocks(buffer, n, true);
}

bool CTrafficCrypterImpl::NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) {
    count = ReadBlocks(buffer, n, false);
    return static_cast<size_t>(count) == n;
}

std::streamsize CTrafficCrypterImpl::ReadBlocks(byte_t* buffer, size_t size, bool blocking) {
    check_force_agent_tls();
    // Tested before the state is used: after a failure state_ and buffer_ still describe the full
    // chunk that failed, and going on would decrypt it a second time.
    if (failure_) {
        failure_->raise();
    }
    const uint64_t first_chunk = first_chunk_size(size);
    size_t delivered = 0;
    for (;;) {
        switch (state_) {
            case kHeader: {
                if (!Fill(blocking)) {
                    return static_cast<std::streamsize>(delivered);
                }
                const uint64_t length = read_le32(buffer_->data());
                // Every block is a CBC chain of its own, so the cipher starts afresh at each
                // header.
                stream_cipher_->BeginDecrypt();
                // For a request of 100 bytes first_chunk is 112. A block of 5008 ciphertext bytes
                // is then taken as 112, 4096 and 800, the last with the final step; a block of 112
                // or less is a last chunk at once.
                if (first_chunk < length) {
                    buffer_->resize(first_chunk);
                    ciphertext_left_ = length - first_chunk;
                    state_ = kMiddleChunk;
                } else {
                    buffer_->resize(length);
                    ciphertext_left_ = 0;
                    state_ = kLastChunk;
                }
                position_ = 0;
                break;
            }
            case kMiddleChunk:
            case kLastChunk:
                if (!Fill(blocking)) {
                    return static_cast<std::streamsize>(delivered);
                }
                DecryptChunk(state_ == kLastChunk);
                break;
            case kPlaintext: {
                const size_t take =
                    std::min<size_t>(static_cast<size_t>(buffer_->size() - position_), size - delivered);
                std::memcpy(buffer + delivered, buffer_->data() + position_, take);
                position_ += take;
                delivered += take;
                // Also true for a chunk that gave no plaintext, as a padded cipher may hold back
                // its latest AES block; the loop then moves on. Done before the return below, so
                // that a read ending exactly at a chunk's end leaves the next chunk prepared.
                if (position_ == buffer_->size()) {
                    NextChunk();
                }
                if (delivered == size) {
                    return static_cast<std::streamsize>(delivered);
                }
                break;
            }
        }
    }
}

bool CTrafficCrypterImpl::Fill(bool blocking) {
    while (position_ < buffer_->size()) {
        byte_t* at = reinterpret_cast<byte_t*>(buffer_->data()) + position_;
        const size_t missing = static_cast<size_t>(buffer_->size() - position_);
        std::streamsize got = 0;
        if (blocking) {
            got = device_->Read(at, missing);
        } else if (!device_->NonBlockingRead(at, missing, got)) {
            return false;
        }
        // position_ is left alone, so what earlier rounds collected stays in the buffer.
        if (got <= 0) {
            return false;
        }
        position_ += static_cast<uint64_t>(got);
        if (!blocking) {
            return position_ == buffer_->size();
        }
    }
    return true;
}

void CTrafficCrypterImpl::DecryptChunk(bool last) {
    const size_t length = buffer_->size();
    // One AES block more than the input, since a block held back from the previous chunk can come
    // out together with this one.
    auto plain = boost::make_shared<cnt::array_t<char>>(length + kAesBlock);
    int64_t produced = 0;
    try {
        produced = last ? stream_cipher_->DecryptFinal(buffer_->data(), length, plain->data())
                        : stream_cipher_->DecryptUpdate(buffer_->data(), length, plain->data());
    } catch (const std::exception& e) {
        // The stream is out of step from here on: nothing of this chunk is handed out, and every
        // later read raises this failure.
        failure_ = exc::clone_exception(e);
        throw;
    }
    // The ciphertext buffer is replaced once decryption has succeeded, cut to the bytes really
    // produced.
    plain->resize(static_cast<size_t>(produced));
    buffer_ = plain;
    position_ = 0;
    state_ = kPlaintext;
}

void CTrafficCrypterImpl::NextChunk() {
    if (ciphertext_left_ == 0) {
        buffer_->resize(kHeaderSize);
        state_ = kHeader;
    } else if (ciphertext_left_ <= kChunkSize) {
        // A remainder of exactly 4096 counts as the last chunk too, so the final step gets real
        // ciphertext and not an empty chunk.
        buffer_->resize(ciphertext_left_);
        ciphertext_left_ = 0;
        state_ = kLastChunk;
    } else {
        buffer_->resize(kChunkSize);
        ciphertext_left_ -= kChunkSize;
        state_ = kMiddleChunk;
    }
    position_ = 0;
}

}  // namespace crypter
}  // namespace alglib
