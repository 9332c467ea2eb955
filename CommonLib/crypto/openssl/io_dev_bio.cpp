#include "CommonLib/crypto/openssl/io_dev_bio.h"

#include <cstring>
#include <limits>

#include <openssl/err.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/close_dev.h"

namespace crypto {
namespace openssl {

namespace {

const char kMethodName[] = "io_dev_t BIO";
constexpr int kRetryFlags = BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY;
// What a connection device's read returns when the connection ended before the first byte.
constexpr uint64_t kEndedBeforeFirstByte = std::numeric_limits<uint64_t>::max();

// A BIO of the method always has a context; one without fails the call through OpenSSL's own
// error queue, since nothing else can carry the reason out of the callback.
int FailWithoutContext() {
    ERR_raise_data(ERR_LIB_BIO, BIO_R_UNINITIALIZED, "Expected initialized BIO device");
    return -1;
}

// The shared body of the read and write callbacks; `transfer` moves the bytes on the device.
template <typename Move>
int Transfer(BIO* bio, int length, bool reading, Move transfer) {
    CIoDevBioContext* context = CIoDevBIOHolder::GetContext(bio);
    if (context == nullptr) {
        return FailWithoutContext();
    }
    try {
        const uint64_t moved = transfer(*context->device, static_cast<uint64_t>(length < 0 ? 0 : length));
        BIO_clear_flags(bio, kRetryFlags);
        if (moved == kEndedBeforeFirstByte) {
            return -1;
        }
        if (moved != 0) {
            return static_cast<int>(moved);
        }
        if (context->streamFlag == 1) {
            throw exc::runtime_exc_t("Connection was closed.");
        }
        if (reading) {
            BIO_set_retry_read(bio);
        } else {
            BIO_set_retry_write(bio);
        }
        return 0;
    } catch (...) {
        // Any exception, a foreign one too: none may unwind through OpenSSL's frames.
        BIO_clear_flags(bio, kRetryFlags);
        try {
            const std::lock_guard<std::mutex> lock(context->mutex);
            (reading ? context->readError : context->writeError) = std::current_exception();
        } catch (...) {
            // The mutex could not be taken; the call still fails.
        }
        return 0;
    }
}

int IoDevBioWrite(BIO* bio, const char* buffer, int length) {
    return Transfer(bio, length, false,
                    [buffer](io::io_dev_t& device, uint64_t size) { return device.write(buffer, size); });
}

int IoDevBioRead(BIO* bio, char* buffer, int length) {
    return Transfer(bio, length, true,
                    [buffer](io::io_dev_t& device, uint64_t size) { return device.read(buffer, size); });
}

int IoDevBioPuts(BIO* bio, const char* text) {
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return -1;
    }
    return IoDevBioWrite(bio, text, static_cast<int>(length));
}

int IoDevBioGets(BIO*, char*, int) {
    return -1;
}

long IoDevBioCtrl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int IoDevBioCreate(BIO* bio) {
    if (bio == nullptr) {
        return 0;
    }
    BIO_set_init(bio, 1);
    return 1;
}

int IoDevBioDestroy(BIO* bio) {
    if (bio == nullptr) {
        return 0;
    }
    delete static_cast<CIoDevBioContext*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

boost::shared_ptr<BIO_METHOD> MakeMethod() {
    const auto module = COpenSslModule::Instance();
    boost::shared_ptr<BIO_METHOD> method(BIO_meth_new(BIO_TYPE_SOURCE_SINK, kMethodName), &BIO_meth_free);
    BIO_METHOD* m = method.get();
    // Complete before anyone sees it: the static is set only when every callback is.
    if (m == nullptr || BIO_meth_set_write(m, &IoDevBioWrite) != 1 ||
        BIO_meth_set_read(m, &IoDevBioRead) != 1 || BIO_meth_set_puts(m, &IoDevBioPuts) != 1 ||
        BIO_meth_set_gets(m, &IoDevBioGets) != 1 || BIO_meth_set_ctrl(m, &IoDevBioCtrl) != 1 ||
        BIO_meth_set_create(m, &IoDevBioCreate) != 1 || BIO_meth_set_destroy(m, &IoDevBioDestroy) != 1) {
        module->ThrowOpenSslError("Failed to create BIO.");
    }
    return method;
}

}  // namespace

BIO_METHOD* GetIoDevBioMethod() {
    static const boost::shared_ptr<BIO_METHOD> method = MakeMethod();
    return method.get();
}

CIoDevBIOHolder::CIoDevBIOHolder(BIO* bio) noexcept : bio_(bio) {}

CIoDevBIOHolder::~CIoDevBIOHolder() {
    if (bio_ != nullptr) {
        BIO_free(bio_);
    }
}

boost::shared_ptr<CIoDevBIOHolder> CIoDevBIOHolder::CreateBio(const boost::shared_ptr<io::io_dev_t>& device,
                                                              int32_t streamFlag) {
    const auto module = COpenSslModule::Instance();
    BIO* bio = BIO_new(GetIoDevBioMethod());
    if (bio == nullptr) {
        module->ThrowOpenSslError("Failed to create BIO.");
    }
    try {
        BIO_set_data(bio, new CIoDevBioContext(device, streamFlag));
        return boost::make_shared<CIoDevBIOHolder>(bio);
    } catch (...) {
        BIO_free(bio);  // the destroy callback frees a context already set
        throw;
    }
}

BIO* CIoDevBIOHolder::ReleaseBio() noexcept {
    BIO* bio = bio_;
    bio_ = nullptr;
    return bio;
}

CIoDevBioContext* CIoDevBIOHolder::GetContext(BIO* bio) noexcept {
    if (bio == nullptr || BIO_method_type(bio) != BIO_TYPE_SOURCE_SINK || BIO_method_name(bio) == nullptr ||
        std::strcmp(BIO_method_name(bio), kMethodName) != 0) {
        return nullptr;
    }
    return static_cast<CIoDevBioContext*>(BIO_get_data(bio));
}

bool CIoDevBIOHolder::HasPendingError(CIoDevBioContext* context) {
    if (context == nullptr) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(context->mutex);
    return context->readError || context->writeError;
}

void CIoDevBIOHolder::ThrowPendingError(CIoDevBioContext* context, const std::string& text) {
    if (context == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> lock(context->mutex);
    const std::exception_ptr pending = context->readError ? context->readError : context->writeError;
    if (!pending) {
        return;
    }
    try {
        std::rethrow_exception(pending);
    } catch (const exc::CCloseTCPConnection&) {
        throw;
    } catch (const std::exception& e) {
        // A copy each time, so the kept failure does not collect the lines of every call.
        const boost::shared_ptr<exc::exc_base_t> copy = exc::clone_exception(e);
        if (context->readError) {
            copy->add_trace("IoDevBIO: I/O error occurred during read operation.");
        }
        if (context->writeError) {
            copy->add_trace("IoDevBIO: I/O error occurred during write operation.");
        }
        copy->add_trace(text);
        copy->raise();
    }
}

void CIoDevBIOHolder::CloseDevice(CIoDevBioContext* context) {
    if (context == nullptr) {
        return;
    }
    boost::shared_ptr<io::io_dev_t> device = context->device;
    try {
        io::close_dev(device);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to close BIO socket", e);
    }
}

boost::shared_ptr<CIoDevBIOHolder> CreateIoDevBio(const boost::shared_ptr<io::io_dev_t>& device,
                                                  bool allowPartial) {
    return CIoDevBIOHolder::CreateBio(device, allowPartial ? 0 : 1);
}

}  // namespace openssl
}  // namespace crypto
