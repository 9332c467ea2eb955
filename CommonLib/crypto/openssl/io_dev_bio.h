// The "io_dev_t BIO": an OpenSSL BIO method whose reads and writes go to one of the system's
// byte devices (io::io_dev_t), so that TLS runs over sockets, reconnectable channels and the
// like. crypto::openssl::CIoDevBIOHolder owns one such BIO:
//
//   auto holder = crypto::openssl::CreateIoDevBio(device, false);   // zero bytes = closed
//   BIO* bio = holder->ReleaseBio();
//   SSL_set_bio(ssl, bio, bio);                                      // OpenSSL owns it now
//   if (SSL_read(ssl, buffer, size) <= 0)
//       CIoDevBIOHolder::ThrowPendingError(CIoDevBIOHolder::GetContext(bio), "TLS read failed.");
//
// Device failures are exceptions, and no exception may pass through OpenSSL: the callbacks
// keep them in the BIO's context and report a plain failure; ThrowPendingError rethrows what
// was kept, as the device's own error with context lines (exc::CCloseTCPConnection unchanged).
//
// A BIO and its holder belong to one connection. The kept failures may be asked for from
// another thread: the context's mutex guards them.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include <openssl/bio.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace crypto {
namespace openssl {

// The data of each BIO of the method, from its creation to its destruction.
struct CIoDevBioContext {
    CIoDevBioContext(boost::shared_ptr<io::io_dev_t> device, int32_t streamFlag)
        : device(std::move(device)), streamFlag(streamFlag) {}

    boost::shared_ptr<io::io_dev_t> device;
    // 1: a transfer of zero bytes means the peer closed the connection ("Connection was
    // closed."); 0: nothing can be moved now, the operation is to be retried.
    int32_t streamFlag;
    std::mutex mutex;
    std::exception_ptr readError;   // guarded by mutex
    std::exception_ptr writeError;  // guarded by mutex
};

// The process-wide method (type BIO_TYPE_SOURCE_SINK, name "io_dev_t BIO"), made once on
// first use; thread-safe. gets is not supported (-1), ctrl answers only BIO_CTRL_FLUSH (1).
// A failed creation raises COpenSslExc "Failed to create BIO." and is tried again next time.
BIO_METHOD* GetIoDevBioMethod();

class CIoDevBIOHolder {
public:
    // Takes ownership of `bio` (may be null).
    explicit CIoDevBIOHolder(BIO* bio) noexcept;
    // BIO_free of a BIO still held: the context goes with it, and with it the device
    // reference. Never throws.
    ~CIoDevBIOHolder();
    CIoDevBIOHolder(const CIoDevBIOHolder&) = delete;
    CIoDevBIOHolder& operator=(const CIoDevBIOHolder&) = delete;

    // A new BIO of the method over `device`. COpenSslExc "Failed to create BIO." when OpenSSL
    // cannot make it; nothing is left behind on any failure.
    static boost::shared_ptr<CIoDevBIOHolder> CreateBio(const boost::shared_ptr<io::io_dev_t>& device,
                                                        int32_t streamFlag);

    // The BIO, still owned by the holder.
    BIO* GetBio() const noexcept { return bio_; }
    // The BIO; the holder forgets it (for SSL_set_bio, which takes it over).
    BIO* ReleaseBio() noexcept;

    // The context of a BIO of the method; null for none.
    static CIoDevBioContext* GetContext(BIO* bio) noexcept;
    // Whether a read or a write failure is kept. False for a null context.
    static bool HasPendingError(CIoDevBioContext* context);
    // Rethrows a kept failure, the read one first; returns when none is kept (or the context
    // is null). exc::CCloseTCPConnection passes unchanged; any other exception is thrown as a
    // copy of its own class with the trace lines "IoDevBIO: I/O error occurred during read
    // operation." (read failure kept), "IoDevBIO: I/O error occurred during write operation."
    // (write failure kept) and `text`. The failures stay kept: every later call throws again.
    static void ThrowPendingError(CIoDevBioContext* context, const std::string& text);
    // Closes the context's device (io::close_dev on a copy of the pointer); a failure gets the
    // trace line "Failed to close BIO socket".
    static void CloseDevice(CIoDevBioContext* context);

private:
    BIO* bio_;
};

// CIoDevBIOHolder::CreateBio with stream flag 1 when `allowPartial` is false, 0 when true.
boost::shared_ptr<CIoDevBIOHolder> CreateIoDevBio(const boost::shared_ptr<io::io_dev_t>& device,
                                                  bool allowPartial);

}  // namespace openssl
}  // namespace crypto
