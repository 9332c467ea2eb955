#include "CommonLib/crypto/openssl/bio_mem.h"

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

namespace {

// BIO_read and BIO_write report "not supported by this BIO type" with -2.
constexpr int kNotImplemented = -2;

}  // namespace

CBioMem::CBioMem() = default;

CBioMem::CBioMem(const char* data, int length, bool owned) {
    if (data == nullptr) {
        throw exc::runtime_exc_t("Invalid data for 'Memory BIO'.");
    }
    const auto module = COpenSslModule::Instance();
    bio_ = BIO_new_mem_buf(data, length);
    if (bio_ == nullptr) {
        module->ThrowOpenSslError("Can't create memory BIO from memory buffer");
    }
    owned_ = owned;
}

CBioMem::CBioMem(BIO* bio, bool owned) {
    if (bio == nullptr) {
        throw exc::runtime_exc_t("Invalid pointer 'Memory BIO'.");
    }
    bio_ = bio;
    owned_ = owned;
}

CBioMem::~CBioMem() {
    if (owned_ && bio_ != nullptr) {
        BIO_free(bio_);
    }
}

void CBioMem::Create() {
    const auto module = COpenSslModule::Instance();
    owned_ = true;
    bio_ = BIO_new(BIO_s_mem());
    if (bio_ == nullptr) {
        module->ThrowOpenSslError("Can't create memory BIO.");
    }
}

BIO* CBioMem::Get() const {
    if (bio_ == nullptr) {
        throw exc::runtime_exc_t("Memory BIO not initialized.");
    }
    return bio_;
}

int CBioMem::CheckIoResult(int result, const std::string& message) {
    if (result > 0) {
        return result;
    }
    if (result == kNotImplemented) {
        throw exc::runtime_exc_t("IO operation is not implemented in the specific BIO type.");
    }
    throw exc::runtime_exc_t(message);
}

void CBioMem::Write(const boost::shared_ptr<secure_array_t>& data) {
    if (!data) {
        throw exc::runtime_exc_t("Invalid pointer.");
    }
    if (data->empty()) {
        return;
    }
    Write(data->data(), range_cast<int>(data->size()));
}

void CBioMem::Write(const void* data, int length) {
    if (length == 0) {
        return;
    }
    CheckIoResult(BIO_write(Get(), data, length), "Can't write memory BIO.");
}

int CBioMem::Read(void* buffer, int length) {
    if (length == 0) {
        return 0;
    }
    return CheckIoResult(BIO_read(Get(), buffer, length), "Can't read memory BIO.");
}

boost::shared_ptr<secure_array_t> CBioMem::ReadAll() {
    BIO* bio = Get();
    const int pending = range_cast<int>(BIO_ctrl(bio, BIO_CTRL_PENDING, 0, nullptr));
    auto bytes = boost::make_shared<secure_array_t>(static_cast<size_t>(pending));
    if (pending > 0) {
        const int read = CheckIoResult(BIO_read(bio, bytes->data(), pending), "Can't read memory BIO.");
        bytes->resize(static_cast<size_t>(read));
    }
    return bytes;
}

std::string CBioMem::ReadAllAsString() {
    boost::shared_ptr<secure_array_t> bytes = ReadAll();
    std::string text(bytes->begin(), bytes->end());
    bytes.reset();
    return text;
}

}  // namespace openssl
}  // namespace crypto
