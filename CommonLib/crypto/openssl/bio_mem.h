// crypto::openssl::CBioMem: holds one OpenSSL memory BIO for the length of a conversion: a key
// written as PEM into an empty BIO and read out, a PEM text parsed through a read-only BIO laid
// over the caller's bytes. What is read out lands in the secure byte array.
//
//   crypto::openssl::CBioMem bio;
//   bio.Create();                                      // an empty, writable, owned BIO
//   PEM_write_bio_PrivateKey(bio.Get(), key, ...);
//   const std::string pem = bio.ReadAllAsString();
//
//   crypto::openssl::CBioMem in(text.data(), static_cast<int>(text.size()), true);  // read-only
//
// Failures are exceptions: creating a BIO raises COpenSslExc with OpenSSL's error queue, the
// other operations exc::runtime_exc_t with the texts below. Not copyable; used by one thread
// at a time.
#pragma once

#include <openssl/bio.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/secure_array.h"

#include <string>

namespace crypto {
namespace openssl {

class CBioMem {
public:
    // No BIO, not owned.
    CBioMem();
    // A read-only memory BIO over `length` bytes at `data`, which must outlive it; freed on
    // destruction when `owned`. Null data: "Invalid data for 'Memory BIO'."; a failed creation
    // raises COpenSslExc "Can't create memory BIO from memory buffer".
    CBioMem(const char* data, int length, bool owned);
    // Takes `bio`, freed on destruction when `owned`. Null: "Invalid pointer 'Memory BIO'.".
    CBioMem(BIO* bio, bool owned);
    // BIO_free when owned and set. Never throws.
    ~CBioMem();
    CBioMem(const CBioMem&) = delete;
    CBioMem& operator=(const CBioMem&) = delete;

    // Makes the holder owning, then creates an empty writable memory BIO; a failure raises
    // COpenSslExc "Can't create memory BIO." and leaves an owning holder without a BIO.
    void Create();
    // The BIO, still owned by the holder. None: "Memory BIO not initialized.".
    BIO* Get() const;

    // `result` when > 0; -2 (the BIO type does not support the operation): "IO operation is not
    // implemented in the specific BIO type."; any other value: `message`.
    static int CheckIoResult(int result, const std::string& message);

    // Writes all bytes of the array. Null pointer: "Invalid pointer."; an empty array writes
    // nothing (also without a BIO); otherwise "Memory BIO not initialized." or "Can't write
    // memory BIO.".
    void Write(const boost::shared_ptr<secure_array_t>& data);
    // Writes `length` bytes; 0 writes nothing. "Memory BIO not initialized.", "Can't write
    // memory BIO.".
    void Write(const void* data, int length);
    // Reads up to `length` bytes into `buffer`; returns the count (0 for length 0). "Memory BIO
    // not initialized.", "Can't read memory BIO." (also when nothing is pending).
    int Read(void* buffer, int length);
    // Everything pending, in a new secure array (empty without a read when nothing is pending).
    boost::shared_ptr<secure_array_t> ReadAll();
    // ReadAll copied into a string; the secure array is wiped right after the copy.
    std::string ReadAllAsString();

private:
    BIO* bio_ = nullptr;
    bool owned_ = false;
};

}  // namespace openssl
}  // namespace crypto
