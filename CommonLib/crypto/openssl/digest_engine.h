// digest::IDigestEngine: computes one digest incrementally. It is fed bytes, then finalised
// into a digest::digest_value_t, after which it is ready for the next digest; the engines
// themselves (MD5, SHA-256, BLAKE3-128) are in digest_engines.h.
//
//   auto engine = alglib::calc::create_digest_engine("md5");
//   engine->update("ab", 2);
//   engine->update("c", 1);
//   const digest::digest_value_t md5 = engine->finalize();   // copied before the next feed
//
// An engine is used by one thread at a time and has no lock; engines never share state.
#pragma once

#include <cstdint>

#include <boost/noncopyable.hpp>

#include "CommonLib/crypto/openssl/digest_value.h"

namespace digest {

class IDigestEngine {
public:
    virtual ~IDigestEngine();
    // Drops a partial digest: ready for a new one, nothing processed.
    virtual void reset() = 0;
    // Feeds `length` bytes (a null `data` with length 0 is fine).
    virtual void update(const void* data, uint32_t length) = 0;
    // The digest of every byte fed since the last reset, in the engine's own value, which the
    // next finalize overwrites; the engine is reset afterwards.
    virtual const digest_value_t& finalize() = 0;
    // The digest of `length` zero bytes (any 64-bit length); the engine's own partial digest
    // is left as it is.
    virtual digest_value_t calc_sparse_digest(uint64_t length) = 0;
    // The digest's length in bytes.
    virtual int32_t get_digest_size() const = 0;
    // "md5", "sha256" or "blake3_128".
    virtual const char* get_name() const = 0;

protected:
    // The algorithm's own feed, called by update.
    virtual void do_update(const void* data, uint32_t length) = 0;
};

}  // namespace digest

namespace alglib {
namespace calc {

// What every engine shares: update, which feeds do_update and counts the bytes.
class digest_engine_t : public digest::IDigestEngine, private boost::noncopyable {
public:
    ~digest_engine_t() override;

    void update(const void* data, uint32_t length) final;
    // The bytes fed since the last reset or finalize.
    uint64_t get_processed_bytes() const { return processed_; }

protected:
    uint64_t processed_ = 0;
};

}  // namespace calc
}  // namespace alglib
