// crypto::openssl::CSslExc: an OpenSSL failure of the certificate, key and TLS code. Its first
// message line names the oldest error of the calling thread's OpenSSL error queue, which the
// constructor takes off the queue (later errors stay queued); the caller's message follows as
// the second line:
//
//   if (d2i_X509(nullptr, &p, size) == nullptr) throw CSslExc("d2i_X509 failed");
//   // what(): "SSL error, code: [<code>].error:<hex code>:<library>::<reason>\nd2i_X509 failed"
//
// An exc::exc_base_t that keeps its class through clone and raise; its byte form is
// exc::exc_base_t's. errno is unchanged across the constructors.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace crypto {
namespace openssl {

class CSslExc : public exc::exc_base_t {
public:
    // The code line alone.
    CSslExc();
    // The code line, then `message`.
    explicit CSslExc(const std::string& message);
    // The code line, then the "%1" format filled with the argument(s).
    CSslExc(const std::string& format, const std::string& argument);
    CSslExc(const std::string& format, const std::string& argument1, const std::string& argument2);
    CSslExc(const CSslExc&) = default;
    CSslExc& operator=(const CSslExc&) = default;
    ~CSslExc() override;

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    // "SSL error, code: [<code in decimal>]." followed directly by OpenSSL's error string of
    // the code (rendered into 256 bytes). Code 0 stands for an empty queue.
    static std::string FormatErrorCode(int32_t code);
    // Adds FormatErrorCode(code) as a further message line.
    void AddErrorCode(int32_t code);

private:
    // Takes the oldest queued error and adds its code line.
    void AddOldestQueuedError();
};

}  // namespace openssl
}  // namespace crypto
