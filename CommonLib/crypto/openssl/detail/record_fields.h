// The fields of the key records' binary form (keys, key set ids, repair records, key sets): 32-bit
// little-endian words and payloads, each moved in one exact transfer. Payload lengths come from
// the stream, so their bytes are taken in pieces and the secure array grows with what arrives.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace crypto {
namespace detail {

// One 32-bit little-endian word, read or written exactly (io::read_exact / io::write_exact and
// their texts).
uint32_t read_u32(io::io_dev_redirector_t& stream);
void write_u32(io::io_dev_redirector_t& stream, uint32_t value);

// `size` bytes into a new secure array, which grows piece by piece (at most 1 MiB at a time) as
// the bytes arrive; a short stream raises the read_exact error with the bytes received in all
// and `size`. Nothing is reserved for bytes the stream does not deliver.
boost::shared_ptr<secure_array_t> read_secure_bytes(io::io_dev_redirector_t& stream, uint64_t size);

}  // namespace detail
}  // namespace crypto
