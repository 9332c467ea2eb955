// io::INonBlockingIoDev: the byte-device interface of the IP socket (socket_ip.h) and of the
// traffic crypters that encrypt a live connection (traffic_crypter.h). Besides the blocking
// transfer of a whole buffer it offers one transfer of what the connection takes or holds at
// this moment:
//
//   std::streamsize count = 0;
//   if (dev->NonBlockingRead(buffer, sizeof buffer, count)) { ... count bytes arrived ... }
//   dev->Write(data, size);   // all `size` bytes, or an exception
//
// The buffers are unsigned bytes (byte_t). Failures are exceptions derived from
// std::exception; a connection the peer closed surfaces as exc::CCloseTCPConnection. Which
// threads may use one device at a time, each implementation says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>

// The unsigned 8-bit byte of the socket and crypter interfaces.
using byte_t = uint8_t;

namespace io {

class INonBlockingIoDev {
public:
    virtual ~INonBlockingIoDev() = default;

    // Waits as the device's rules say and returns the number of bytes delivered.
    virtual std::streamsize Read(byte_t* buffer, size_t n) = 0;
    // Waits as the device's rules say and returns the number of bytes taken.
    virtual std::streamsize Write(const byte_t* buffer, size_t n) = 0;
    // Reads what is there without waiting: true when bytes were delivered, their number in
    // `count` (each implementation says what false leaves in `count`).
    virtual bool NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) = 0;
    // Writes what the connection takes without waiting: the number taken in `count`.
    virtual bool NonBlockingWrite(const byte_t* buffer, size_t n, std::streamsize& count) = 0;
};

}  // namespace io
