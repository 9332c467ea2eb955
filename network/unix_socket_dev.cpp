/*
 * Forwards transfers and queries to the one stream the device owns. A null stream makes transfers
 * return 0 and queries throw, while closing it does nothing. The pointer is reset in the
 * destructor alone, so the stream object outlasts close().
 */
#include "network/unix_socket_dev.h"

#include <utility>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"

namespace posix {
namespace {

std::unique_ptr<CUnixSocketStream> open_stream(const std::string& path, bool server, uint32_t timeout_ms) {
    return server ? CreateServerUnixSocketStream(path, timeout_ms)
                  : CreateClientUnixSocketStream(path, timeout_ms);
}

}  // namespace

CUnixSocketDev::CUnixSocketDev(const std::string& path, bool server, uint32_t timeout_ms)
    : stream_(open_stream(path, server, timeout_ms)) {}

CUnixSocketDev::CUnixSocketDev(std::unique_ptr<CUnixSocketStream> stream) : stream_(std::move(stream)) {}

CUnixSocketDev::~CUnixSocketDev() {
    // A destructor is noexcept by default, so an exception leaving it would terminate the process;
    // this catch covers those derived from std::exception.
    try {
        close();
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Failed to close unix socket device", e);
    }
    stream_.reset();
}

uint64_t CUnixSocketDev::read(void* buffer, uint64_t size) {
    return stream_ ? stream_->Read(buffer, static_cast<size_t>(size), 0) : 0;
}

uint64_t CUnixSocketDev::write(const void* buffer, uint64_t size) {
    return stream_ ? stream_->Write(buffer, static_cast<size_t>(size), 0) : 0;
}

void CUnixSocketDev::close() {
    // The stream is closed but not destroyed, because another thread may still be blocked inside
    // its Read or Write and needs the object until that call returns. Destruction therefore has to
    // wait until no thread uses the device.
    if (stream_) {
        stream_->Close();
    }
}

size_t CUnixSocketDev::ReadWithTimeout(void* buffer, size_t size, uint32_t timeout_sec) {
    return stream_ ? stream_->Read(buffer, size, timeout_sec) : 0;
}

size_t CUnixSocketDev::WriteWithTimeout(const void* buffer, size_t size, uint32_t timeout_sec) {
    return stream_ ? stream_->Write(buffer, size, timeout_sec) : 0;
}

int CUnixSocketDev::GetInputBufferSize() {
    // A transfer can report a null stream as 0 bytes, but a query has no such result, so it
    // throws; the two queries below do the same.
    if (!stream_) {
        throw exc::runtime_exc_t("Connection has been closed");
    }
    return stream_->GetInputBufferSize();
}

int CUnixSocketDev::GetOutputBufferSize() {
    if (!stream_) {
        throw exc::runtime_exc_t("Connection has been closed");
    }
    return stream_->GetOutputBufferSize();
}

int CUnixSocketDev::GetDescriptor() const {
    if (!stream_) {
        throw exc::runtime_exc_t("Connection has been closed");
    }
    return stream_->GetDescriptor();
}

}  // namespace posix
