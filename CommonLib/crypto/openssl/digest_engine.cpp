/*
 * Defines the out-of-line destructors and the shared update, which counts the bytes only once
 * do_update has returned.
 */
#include "CommonLib/crypto/openssl/digest_engine.h"

namespace digest {

IDigestEngine::~IDigestEngine() = default;

}  // namespace digest

namespace alglib {
namespace calc {

digest_engine_t::~digest_engine_t() = default;

void digest_engine_t::update(const void* data, uint32_t length) {
    do_update(data, length);
    processed_ += length;
}

}  // namespace calc
}  // namespace alglib
