/*
 * Turns byte buffers into MD5, SHA-256 and 128-bit BLAKE3 digests, each algorithm wrapped in an
 * engine with the same life cycle: the constructor starts a hash state, do_update feeds it, and
 * finalize writes the result into digest_ and resets. The reference that finalize returns stays
 * usable because reset touches the hash state and the byte count but not digest_. The one-call and
 * sparse digests build a temporary engine, feed it in pieces that fit update's 32-bit length, and
 * return a copy of its value. create_digest_engine picks the class from a name.
 */
#include "CommonLib/crypto/openssl/digest_engines.h"

#include <strings.h>

#include <algorithm>

#include <openssl/evp.h>

#include "CommonLib/errors/runtime_exc.h"

namespace alglib {
namespace calc {

namespace {

// update takes 32-bit lengths: longer inputs go in pieces of this size.
constexpr uint64_t kMaxFeed = uint64_t{1} << 30;

// The zero bytes of every sparse digest, fed as often as the length needs (static storage:
// zero from the start, no allocation).
constexpr uint64_t kZeroBlockSize = uint64_t{1} << 20;
unsigned char g_zero_block[kZeroBlockSize];

// The loop body runs at least once, so an empty input still makes one update call with length 0.
// For 2.5 GiB the calls carry 1 GiB, 1 GiB and 512 MiB.
void feed(digest::IDigestEngine& engine, const void* data, uint64_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    do {
        const uint64_t piece = std::min(size, kMaxFeed);
        engine.update(bytes, static_cast<uint32_t>(piece));
        bytes += piece;
        size -= piece;
    } while (size != 0);
}

void feed_zeros(digest::IDigestEngine& engine, uint64_t size) {
    do {
        const uint64_t piece = std::min(size, kZeroBlockSize);
        engine.update(g_zero_block, static_cast<uint32_t>(piece));
        size -= piece;
    } while (size != 0);
}

// A separate engine does the work, so the calling engine's partial digest is untouched; the return
// by value copies the digest out before that engine and its digest_ are destroyed.
template <typename Engine>
digest::digest_value_t sparse_digest(uint64_t length) {
    Engine engine;
    feed_zeros(engine, length);
    return engine.finalize();
}

template <typename Engine>
digest::digest_value_t one_call_digest(const void* data, uint64_t size) {
    Engine engine;
    feed(engine, data, size);
    return engine.finalize();
}

}  // namespace

void md5_digest_engine_t::md_free_t::operator()(EVP_MD* md) const {
    EVP_MD_free(md);
}

void md5_digest_engine_t::ctx_free_t::operator()(EVP_MD_CTX* ctx) const {
    EVP_MD_CTX_free(ctx);
}

// module_ is declared before md_ and ctx_, so it is set up first and released last, after both
// OpenSSL objects are freed.
md5_digest_engine_t::md5_digest_engine_t()
    : module_(crypto::openssl::COpenSslModule::Instance()),
      // A non-FIPS provider serves it also while FIPS default properties are on.
      md_(EVP_MD_fetch(nullptr, "MD5", "fips=no")),
      ctx_(EVP_MD_CTX_new()),
      digest_(16, digest::kDigestTypeMd5) {
    reset();
}

md5_digest_engine_t::~md5_digest_engine_t() = default;

void md5_digest_engine_t::reset() {
    // A failed fetch or context shows here, with OpenSSL's reason queued.
    module_->CheckResult(md_ && ctx_ ? EVP_DigestInit_ex(ctx_.get(), md_.get(), nullptr) : 0,
                         "MD5 digest engine: failed to initialize context");
    processed_ = 0;
}

void md5_digest_engine_t::do_update(const void* data, uint32_t length) {
    module_->CheckResult(EVP_DigestUpdate(ctx_.get(), data, length),
                         "MD5 digest engine: failed to update context");
}

const digest::digest_value_t& md5_digest_engine_t::finalize() {
    module_->CheckResult(EVP_DigestFinal_ex(ctx_.get(), digest_.GetData(), nullptr),
                         "MD5 digest engine: failed to generate final digest");
    // Reached only if the final step succeeded; the context must be initialised again before it
    // can take more bytes.
    reset();
    return digest_;
}

digest::digest_value_t md5_digest_engine_t::calc_sparse_digest(uint64_t length) {
    return sparse_digest<md5_digest_engine_t>(length);
}

sha256_digest_engine_t::sha256_digest_engine_t() : digest_(32, digest::kDigestTypeSha256) {
    sha256_start(&state_);
}

sha256_digest_engine_t::~sha256_digest_engine_t() = default;

void sha256_digest_engine_t::reset() {
    sha256_start(&state_);
    processed_ = 0;
}

void sha256_digest_engine_t::do_update(const void* data, uint32_t length) {
    sha256_add(&state_, data, length);
}

const digest::digest_value_t& sha256_digest_engine_t::finalize() {
    sha256_finish(&state_, digest_.GetData());
    reset();
    return digest_;
}

// The length is ignored: every call throws before hashing anything, and a partial digest in state_
// stays as it was.
digest::digest_value_t sha256_digest_engine_t::calc_sparse_digest(uint64_t) {
    throw exc::runtime_exc_t("sha256_digest_engine_t::calc_sparse_digest(): not supported");
}

blake3_128_digest_engine_t::blake3_128_digest_engine_t() : digest_(16, digest::kDigestTypeBlake3_128) {
    blake3_hasher_init(&hasher_);
}

blake3_128_digest_engine_t::~blake3_128_digest_engine_t() = default;

void blake3_128_digest_engine_t::reset() {
    blake3_hasher_reset(&hasher_);
    processed_ = 0;
}

void blake3_128_digest_engine_t::do_update(const void* data, uint32_t length) {
    blake3_hasher_update(&hasher_, data, length);
}

const digest::digest_value_t& blake3_128_digest_engine_t::finalize() {
    // BLAKE3 can give output of any length; the 16 asked for here matches the size digest_ was
    // made with, so the two must change together.
    blake3_hasher_finalize(&hasher_, digest_.GetData(), 16);
    reset();
    return digest_;
}

digest::digest_value_t blake3_128_digest_engine_t::calc_sparse_digest(uint64_t length) {
    return sparse_digest<blake3_128_digest_engine_t>(length);
}

std::unique_ptr<digest_engine_t> create_digest_engine(const std::string& name) {
    // Case is ignored but the whole name must match: "MD5" gives the MD5 engine, while "sha-256"
    // reaches the throw below.
    if (::strcasecmp(name.c_str(), "blake3_128") == 0) {
        return std::make_unique<blake3_128_digest_engine_t>();
    }
    if (::strcasecmp(name.c_str(), "md5") == 0) {
        return std::make_unique<md5_digest_engine_t>();
    }
    if (::strcasecmp(name.c_str(), "sha256") == 0) {
        return std::make_unique<sha256_digest_engine_t>();
    }
    throw exc::runtime_exc_t("Unknown digest engine: [%1]", name);
}

digest::digest_value_t calc_md5_digest(const void* data, uint64_t size) {
    return one_call_digest<md5_digest_engine_t>(data, size);
}

digest::digest_value_t calc_blake3_128_digest(const void* data, uint64_t size) {
    return one_call_digest<blake3_128_digest_engine_t>(data, size);
}

}  // namespace calc
}  // namespace alglib
