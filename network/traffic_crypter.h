// io::ITrafficCrypter: a layer that encrypts the traffic of one live connection in place. An IP
// socket (socket_ip.h) holds at most one: the key set crypter (traffic_crypter_impl.h) or the
// TLS crypter (traffic_tls_crypter.h). The crypter works on the socket's raw transfers and the
// socket's exact-size Recv and Send go through it:
//
//   auto records = crypter->Encrypt(data, size);    // what would go on the wire, not sent
//   crypter->Write(data, size);                     // encrypted and sent
//   crypter->Read(buffer, size);                    // received and decrypted
//
// A crypter keeps a plain pointer back to its socket's raw device and never outlives it.
#pragma once

#include <cstddef>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "network/nonblocking_io_dev.h"

namespace io {

class ITrafficCrypter : public INonBlockingIoDev {
public:
    ~ITrafficCrypter() override = default;

    // The bytes that would go on the wire for the `n` plaintext bytes, without sending them.
    virtual boost::shared_ptr<cnt::array_t<char>> Encrypt(const byte_t* buffer, size_t n) = 0;
};

}  // namespace io
