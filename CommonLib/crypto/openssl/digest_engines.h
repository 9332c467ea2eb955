// The three digest engines, the engine by its name and the one-call digests of a buffer:
// - md5_digest_engine_t: MD5 through OpenSSL, fetched with the property query "fips=no", so it
//   works in FIPS mode too; it holds the OpenSSL module object for its lifetime;
// - sha256_digest_engine_t: SHA-256 through the SHA-2 functions of sha2.h, no OpenSSL, no
//   allocation after construction;
// - blake3_128_digest_engine_t: the first 16 bytes of the unkeyed BLAKE3 hash, each engine
//   with a hasher of its own.
//
//   const digest::digest_value_t md5 = alglib::calc::calc_md5_digest(data, size);
//   std::unique_ptr<alglib::calc::digest_engine_t> engine = alglib::calc::create_digest_engine("Sha256");
//
// Digest sizes 16, 32 and 16; types 0, 3 and 1. Engines are not copyable and are used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <blake3.h>
#include <openssl/types.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/digest_engine.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/sha2.h"

namespace alglib {
namespace calc {

// OpenSSL failures raise crypto::openssl::COpenSslExc with "MD5 digest engine: failed to
// initialize context" (construction, reset), "MD5 digest engine: failed to update context"
// and "MD5 digest engine: failed to generate final digest" (the engine is then left unreset).
class md5_digest_engine_t : public digest_engine_t {
public:
    md5_digest_engine_t();
    ~md5_digest_engine_t() override;

    void reset() override;
    const digest::digest_value_t& finalize() override;
    digest::digest_value_t calc_sparse_digest(uint64_t length) override;
    int32_t get_digest_size() const override { return 16; }
    const char* get_name() const override { return "md5"; }

protected:
    void do_update(const void* data, uint32_t length) override;

private:
    struct md_free_t {
        void operator()(EVP_MD* md) const;
    };
    struct ctx_free_t {
        void operator()(EVP_MD_CTX* ctx) const;
    };

    boost::shared_ptr<crypto::openssl::COpenSslModule> module_;
    // Fetched and made once; every reset initialises the context again.
    std::unique_ptr<EVP_MD, md_free_t> md_;
    std::unique_ptr<EVP_MD_CTX, ctx_free_t> ctx_;
    digest::digest_value_t digest_;
};

class sha256_digest_engine_t : public digest_engine_t {
public:
    sha256_digest_engine_t();
    ~sha256_digest_engine_t() override;

    void reset() override;
    const digest::digest_value_t& finalize() override;
    // Throws exc::runtime_exc_t "sha256_digest_engine_t::calc_sparse_digest(): not supported".
    digest::digest_value_t calc_sparse_digest(uint64_t length) override;
    int32_t get_digest_size() const override { return 32; }
    const char* get_name() const override { return "sha256"; }

protected:
    void do_update(const void* data, uint32_t length) override;

private:
    digest::digest_value_t digest_;
    sha256_state_t state_;
};

class blake3_128_digest_engine_t : public digest_engine_t {
public:
    blake3_128_digest_engine_t();
    ~blake3_128_digest_engine_t() override;

    void reset() override;
    const digest::digest_value_t& finalize() override;
    digest::digest_value_t calc_sparse_digest(uint64_t length) override;
    int32_t get_digest_size() const override { return 16; }
    const char* get_name() const override { return "blake3_128"; }

protected:
    void do_update(const void* data, uint32_t length) override;

private:
    digest::digest_value_t digest_;
    // The engine's own: engines on one thread never disturb each other's digest.
    blake3_hasher hasher_;
};

// A new engine for "blake3_128", "md5" or "sha256" in any case; the caller owns it. Another
// name throws exc::runtime_exc_t "Unknown digest engine: [%1]" (%1 the name as passed).
std::unique_ptr<digest_engine_t> create_digest_engine(const std::string& name);

// The digest of `size` bytes at `data` (any 64-bit size; fed in pieces). MD5 failures as in
// the MD5 engine.
digest::digest_value_t calc_md5_digest(const void* data, uint64_t size);
digest::digest_value_t calc_blake3_128_digest(const void* data, uint64_t size);

}  // namespace calc
}  // namespace alglib
