#include "rpc/data_stream.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/process_basics.h"
#include "network/net_section.h"
#include "network/socket_ip.h"
#include "rpc/tcp_thread.h"

namespace kavorrpc {

namespace {

// The 32-bit tick count wraps every 49 days: a deadline has passed once it lies more than half
// the range behind the current tick.
bool deadline_passed(uint32_t deadline, uint32_t now) {
    return static_cast<uint32_t>(deadline - now) > 0x80000000u;
}

}  // namespace

CDataStream::CDataStream(boost::shared_ptr<api::CSocketIP> socket, CTcpThread& thread)
    : socket_(std::move(socket)), thread_(thread) {
    if (!socket_) {
        throw exc::runtime_exc_t("Socket is not initialized.");
    }
    int non_blocking = 1;
    socket_->Ioctl(FIONBIO, &non_blocking);
}

void CDataStream::Send(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(kChunkSize, size - done);
        SendChunk(bytes + done, piece);
        done += piece;
    }
}

void CDataStream::SendChunk(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (socket_->IsEncrypted()) {
        const auto encrypted = socket_->EncryptBuffer(bytes, size);
        WriteAll(reinterpret_cast<const uint8_t*>(encrypted->data()), encrypted->size());
    } else {
        WriteAll(bytes, size);
    }
}

void CDataStream::WriteAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        std::streamsize sent = 0;
        socket_->WriteRaw(data, size, sent);
        data += sent;
        size -= static_cast<size_t>(sent);
        if (size == 0) {
            return;
        }
        // Its answer does not matter: the next write finds out; a cancel or hang-up ends it.
        thread_.WaitWritable(kWaitStepMs);
    }
}

void CDataStream::Receive(void* buffer, size_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        std::streamsize received = 0;
        socket_->ReadDecrypted(bytes, size, received);
        bytes += received;
        size -= static_cast<size_t>(received);
        if (size == 0) {
            return;
        }
        thread_.WaitReadable(kWaitStepMs);
    }
}

std::string CDataStream::ReadLine() {
    std::string line;
    for (;;) {
        char byte = 0;
        Receive(&byte, 1);
        if (byte == '\n') {
            return line;
        }
        line += byte;
    }
}

void CDataStream::SendLine(const std::string& text) {
    const std::string line = text + "\n";
    std::lock_guard<std::mutex> lock(send_mutex_);
    Send(line.data(), line.size());
}

void CDataStream::SoSendWithTimeout(const void* data, size_t size, int timeout_ms, bool warn_only) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (socket_->IsEncrypted()) {
        const auto encrypted = socket_->EncryptBuffer(bytes, size);
        SendTimed(reinterpret_cast<const uint8_t*>(encrypted->data()), encrypted->size(), timeout_ms,
                  warn_only);
    } else {
        SendTimed(bytes, size, timeout_ms, warn_only);
    }
}

namespace {

// Moves `size` bytes through `transfer` (one step; it returns how many went), waiting through
// `wait` between steps. Past the deadline it fails with "<name> timed out." or, when
// `warn_only`, warns "<name>: Timeout warning." and allows the same time again.
template <typename Byte, typename Transfer, typename Wait>
void transfer_timed(Byte* bytes, size_t size, uint32_t timeout_ms, bool warn_only, const char* name,
                    Transfer transfer, Wait wait) {
    uint32_t deadline = util::get_tick_count() + timeout_ms;
    while (size > 0) {
        const std::streamsize moved = transfer(bytes, size);
        bytes += moved;
        size -= static_cast<size_t>(moved);
        if (size == 0) {
            return;
        }
        const uint32_t now = util::get_tick_count();
        if (deadline_passed(deadline, now)) {
            if (!warn_only) {
                throw exc::runtime_exc_t("%1 timed out.", name);
            }
            io::net::net_section().warning("%1: Timeout warning.", name);
            deadline = now + timeout_ms;
        }
        wait();
    }
}

}  // namespace

void CDataStream::SendTimed(const uint8_t* data, size_t size, int timeout_ms, bool warn_only) {
    transfer_timed(
        data, size, static_cast<uint32_t>(timeout_ms), warn_only, "SoSendWithTimeout",
        [this](const uint8_t* bytes, size_t left) {
            std::streamsize sent = 0;
            socket_->WriteRaw(bytes, left, sent);
            return sent;
        },
        [this] { thread_.WaitWritable(kWaitStepMs); });
}

void CDataStream::SoRecvWithTimeout(void* buffer, size_t size, unsigned timeout_ms, bool warn_only) {
    transfer_timed(
        static_cast<uint8_t*>(buffer), size, timeout_ms, warn_only, "SoRecvWithTimeout",
        [this](uint8_t* bytes, size_t left) {
            std::streamsize received = 0;
            socket_->ReadDecrypted(bytes, left, received);
            return received;
        },
        [this] { thread_.WaitReadable(kWaitStepMs); });
}

void CDataStream::SendLineWithTimeout(const std::string& text, int timeout_ms) {
    const std::string line = text + "\n";
    std::lock_guard<std::mutex> lock(send_mutex_);
    SoSendWithTimeout(line.data(), line.size(), timeout_ms, false);
}

bool CDataStream::WaitReadable(int timeout_ms) {
    return thread_.WaitReadable(timeout_ms);
}

boost::shared_ptr<CDataStream> MakeDataStream(boost::shared_ptr<api::CSocketIP>&& socket,
                                              CTcpThread& thread) {
    return boost::make_shared<CDataStream>(std::move(socket), thread);
}

}  // namespace kavorrpc
