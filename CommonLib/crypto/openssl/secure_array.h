// crypto::secure_array_t: the secure byte array that holds key material, passwords, salts and
// PEM and DER texts: a cnt::array_t<char> whose storage is wiped over its whole capacity before
// it is released (sec_allocator.h). Handed around in a boost::shared_ptr:
//
//   auto pem = boost::make_shared<crypto::secure_array_t>(size);   // zero-filled
#pragma once

#include "CommonLib/crypto/openssl/sec_allocator.h"
#include "CommonLib/streams/array.h"

namespace crypto {

using secure_array_t = cnt::array_t<char, sec_allocator_t<char>>;

}  // namespace crypto
