#include "CommonLib/crypto/openssl/ssl_io_dev.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/io_dev_bio.h"
#include "CommonLib/crypto/openssl/ssl_descriptor.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"

namespace crypto {
namespace openssl {

namespace {

// SSL_get_error reads the thread's error queue: what an unrelated call left there would pass for
// this transfer's failure, so every call starts with an empty queue.
int ReadCall(SSL* ssl, void* buffer, int size) {
    ERR_clear_error();
    return SSL_read(ssl, buffer, size);
}
int WriteCall(SSL* ssl, void* buffer, int size) {
    ERR_clear_error();
    return SSL_write(ssl, buffer, size);
}

// The plaintext one SSL_write turns into records before they are sent: four full records.
constexpr uint64_t kWriteChunk = 4 * 16384;

}  // namespace

CSslIoDev::CSslIoDev(boost::shared_ptr<CSslDescriptor> descriptor, bool exact, bool waitPeerClose)
    : descriptor_(std::move(descriptor)), exact_(exact), waitPeerClose_(waitPeerClose) {
    SSL* ssl = descriptor_->Get();
    BIO* device_bio = SSL_get_rbio(ssl);
    CIoDevBioContext* context = CIoDevBIOHolder::GetContext(device_bio);
    if (context == nullptr || device_bio != SSL_get_wbio(ssl)) {
        return;
    }
    // Both directions go through memory BIOs: the reader fills the read one from the device
    // without the SSL lock, and the records OpenSSL makes wait in the write one until the sender
    // puts them on the device, also without the SSL lock. The device BIO is kept (one reference of
    // ours) for the device writes and for its kept failures. SSL_set_bio took a reference for
    // each role of the shared BIO; SSL_set0_rbio and SSL_set0_wbio drop them.
    BIO* input = BIO_new(BIO_s_mem());
    BIO* output = BIO_new(BIO_s_mem());
    if (input == nullptr || output == nullptr || BIO_up_ref(device_bio) != 1) {
        BIO_free(input);
        BIO_free(output);
        return;
    }
    BIO_set_mem_eof_return(input, -1);  // empty means "more to come", never the end
    SSL_set0_rbio(ssl, input);
    SSL_set0_wbio(ssl, output);
    readBuffer_ = input;
    writeBuffer_ = output;
    deviceBio_ = device_bio;
    rawDevice_ = context->device;
    rawStreamFlag_ = context->streamFlag;
}

CSslIoDev::~CSslIoDev() {
    try {
        CloseOnce();
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Error occured while closing SSL device.", e);
    }
    if (deviceBio_ != nullptr) {
        BIO_free(deviceBio_);
    }
}

bool CSslIoDev::RecordsWaitForSender() const {
    return !sendTurn_.busy() && BIO_ctrl_pending(writeBuffer_) > 0;
}

void CSslIoDev::SendQueuedRecords(CSendTurn& turn, const std::string& message) {
    std::vector<char> records;
    std::unique_lock<std::mutex> lock(sslMutex_);
    for (;;) {
        const size_t pending = BIO_ctrl_pending(writeBuffer_);
        if (pending == 0) {
            turn.Release();
            return;
        }
        records.resize(pending);
        const int taken = BIO_read(writeBuffer_, records.data(), static_cast<int>(pending));
        lock.unlock();
        // Through the device BIO, so that a device failure is kept there and described as one
        // that OpenSSL met itself.
        size_t done = 0;
        while (taken > 0 && done < static_cast<size_t>(taken)) {
            const int put = BIO_write(deviceBio_, records.data() + done, taken - static_cast<int>(done));
            if (put > 0) {
                done += static_cast<size_t>(put);
            } else if (!BIO_should_retry(deviceBio_)) {
                detail::DescribeSslFailure(SSL_ERROR_SYSCALL, message, descriptor_->Get(), deviceBio_, false);
            }
        }
        lock.lock();
    }
}

uint64_t CSslIoDev::read(void* buffer, uint64_t size) {
    if (!rawDevice_) {
        const std::lock_guard<std::mutex> reading(readMutex_);
        return Transfer(&ReadCall, buffer, size, true);
    }
    if (size == 0) {
        return 0;
    }
    // A writer that waits for a handshake while this reader held the read lock may take the
    // reader's place now: it hears of it after the lock went.
    struct step_notice_t {
        CSslIoDev& device;
        ~step_notice_t() {
            const std::lock_guard<std::mutex> lock(device.sslMutex_);
            device.NoteReaderStep();
        }
    } notice{*this};
    const std::lock_guard<std::mutex> reading(readMutex_);
    char* bytes = static_cast<char*>(buffer);
    uint64_t done = TakeHeldData(bytes, size);
    while (done < size && (exact_ || done == 0)) {
        done += ReadSome(bytes + done, size - done, false);
    }
    return done;
}

uint64_t CSslIoDev::TakeHeldData(char* buffer, uint64_t size) {
    const uint64_t take = std::min<uint64_t>(size, heldData_.size() - heldAt_);
    if (take == 0) {
        return 0;
    }
    std::memcpy(buffer, heldData_.data() + heldAt_, take);
    heldAt_ += take;
    if (heldAt_ == heldData_.size()) {
        heldData_.clear();
        heldAt_ = 0;
    }
    return take;
}

void CSslIoDev::NoteReaderStep() {
    ++readerSteps_;
    peerProgress_.notify_all();
}

uint64_t CSslIoDev::ReadSome(void* buffer, uint64_t size, bool closeIsZero) {
    SSL* ssl = descriptor_->Get();
    const std::string message = "SSL read operation has failed.";
    for (;;) {
        if (readError_) {
            std::rethrow_exception(readError_);
        }
        int r = 0;
        int error = SSL_ERROR_NONE;
        CSendTurn turn(sendTurn_, sslMutex_);
        {
            const std::lock_guard<std::mutex> lock(sslMutex_);
            ERR_clear_error();
            r = SSL_read(ssl, buffer, static_cast<int>(std::min<uint64_t>(size, 1 << 30)));
            error = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
            // A writer waiting for a handshake looks again.
            NoteReaderStep();
            // Records waiting while nobody sends are the ones SSL_read made (an alert, a
            // renegotiation's handshake): this reader sends them. A writer at work sends them
            // after its own.
            if (RecordsWaitForSender()) {
                turn.Take();
            }
        }
        const bool failed = r <= 0 && !(error == SSL_ERROR_ZERO_RETURN && closeIsZero) &&
                            error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
        try {
            if (turn.held()) {
                try {
                    SendQueuedRecords(turn, message);
                } catch (const std::exception&) {
                    if (!failed) {
                        throw;
                    }
                    // The read's own failure is the one to report; the alert it made is lost.
                }
            }
            if (failed) {
                const std::lock_guard<std::mutex> lock(sslMutex_);
                DescribeIoError(error, message);
            }
        } catch (const std::exception& e) {
            logging::general_section().error_exception(e);
            throw;
        }
        if (r > 0) {
            return static_cast<uint64_t>(r);
        }
        if (error == SSL_ERROR_ZERO_RETURN && closeIsZero) {
            return 0;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            continue;
        }
        FeedRawBytes();
    }
}

void CSslIoDev::FeedRawBytes() {
    // One whole TLS record: its 5-byte header, then the length the header names. The device may
    // be exact (a socket read that waits for the whole count), so nothing beyond the record is
    // asked for, as OpenSSL itself reads.
    char record[5 + 18432];
    const auto read_fully = [this](char* target, uint64_t size) {
        uint64_t done = 0;
        while (done < size) {
            const uint64_t received = rawDevice_->read(target + done, size - done);
            if (received == 0 || received > size - done) {
                if (rawStreamFlag_ == 1 || received != 0) {
                    throw exc::runtime_exc_t("Connection was closed.");
                }
                continue;  // a partial device had nothing yet: ask again
            }
            done += received;
        }
    };
    uint64_t length = 0;
    try {
        try {
            read_fully(record, 5);
            length = (static_cast<uint64_t>(static_cast<unsigned char>(record[3])) << 8) |
                     static_cast<unsigned char>(record[4]);
            // A longer record is no TLS: the bytes go to OpenSSL in pieces, which refuses them.
            read_fully(record + 5, std::min<uint64_t>(length, sizeof record - 5));
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("IoDevBIO: I/O error occurred during read operation.", e);
        }
    } catch (const std::exception& e) {
        try {
            exc::rethrow_with_trace("Failed to read data from SSL IO device.", e);
        } catch (const std::exception& failure) {
            logging::general_section().error_exception(failure);
            readError_ = std::current_exception();
            throw;
        }
    }
    const std::lock_guard<std::mutex> lock(sslMutex_);
    BIO_write(readBuffer_, record, static_cast<int>(5 + std::min<uint64_t>(length, sizeof record - 5)));
}

uint64_t CSslIoDev::write(const void* buffer, uint64_t size) {
    const std::lock_guard<std::mutex> writing(writeMutex_);
    if (!rawDevice_) {
        // SSL_write only reads the buffer.
        return Transfer(&WriteCall, const_cast<void*>(buffer), size, false);
    }
    if (size == 0) {
        // OpenSSL gives 0 for an empty request, which would read as a failure.
        return 0;
    }
    SSL* ssl = descriptor_->Get();
    const std::string message = "SSL write operation has failed.";
    const char* bytes = static_cast<const char*>(buffer);
    try {
        range_cast<int>(size);
        uint64_t done = 0;
        for (;;) {
            // A retry after WANT_READ repeats the same bytes, as OpenSSL requires.
            const int chunk = static_cast<int>(std::min<uint64_t>(size - done, kWriteChunk));
            int r = 0;
            bool needsPeer = false;
            uint64_t steps = 0;
            CSendTurn turn(sendTurn_, sslMutex_);
            {
                std::unique_lock<std::mutex> lock(sslMutex_);
                // A reader sending its own records has the turn: ours follow theirs.
                sendTurn_.wait_free(lock);
                steps = readerSteps_;
                if (HandshakeNeedsPeer()) {
                    needsPeer = true;
                    if (BIO_ctrl_pending(writeBuffer_) > 0) {
                        // What this writer's read in the reader's place made: sent before it
                        // waits for the peer's answer.
                        turn.Take();
                    }
                } else {
                    ERR_clear_error();
                    r = SSL_write(ssl, bytes + done, chunk);
                    if (r > 0 || BIO_ctrl_pending(writeBuffer_) > 0) {
                        // Taken with the records' making, so that no reader takes them for its own.
                        turn.Take();
                    }
                    if (r <= 0) {
                        const int error = SSL_get_error(ssl, r);
                        if (error == SSL_ERROR_WANT_READ) {
                            needsPeer = true;
                        } else if (error != SSL_ERROR_WANT_WRITE) {
                            DescribeIoError(error, message);
                        }
                    }
                }
            }
            if (turn.held()) {
                SendQueuedRecords(turn, message);
            }
            if (r > 0) {
                // All of it, partial device or not, as a single SSL_write of the whole buffer did.
                done += static_cast<uint64_t>(r);
                if (done == size) {
                    return done;
                }
            } else if (needsPeer) {
                AwaitPeerRecords(steps);
            }
        }
    } catch (const std::exception& e) {
        logging::general_section().error_exception(e);
        // The device's own failure says more than OpenSSL's view of it.
        CIoDevBIOHolder::ThrowPendingError(CIoDevBIOHolder::GetContext(deviceBio_),
                                           "Failed to write data to SSL IO device.");
        throw;
    }
}

bool CSslIoDev::HandshakeNeedsPeer() const {
    SSL* ssl = descriptor_->Get();
    // A server's request goes out with its next SSL_write, which then goes on with application
    // data; a client that got one must run the handshake before it writes more.
    return SSL_in_init(ssl) != 0 || (SSL_is_server(ssl) == 0 && SSL_renegotiate_pending(ssl) != 0);
}

void CSslIoDev::AwaitPeerRecords(uint64_t steps) {
    const auto throw_if_closed = [this] {
        if (closed_.load()) {
            throw exc::runtime_exc_t("SSL I/O device has been closed.");
        }
    };
    throw_if_closed();
    bool heldDataFull = false;
    {
        std::unique_lock<std::mutex> reading(readMutex_, std::try_to_lock);
        if (reading.owns_lock()) {
            if (heldData_.size() < kHeldDataLimit) {
                // Nobody reads: this writer does, in the reader's place.
                throw_if_closed();
                ReadInReadersPlace();
                return;
            }
            heldDataFull = true;
        }
    }
    std::unique_lock<std::mutex> lock(sslMutex_);
    const auto progressed = [&] { return readerSteps_ != steps || closed_.load(); };
    if (!heldDataFull) {
        // A reader is at work: its reads take the peer's records.
        peerProgress_.wait(lock, progressed);
    } else {
        // Only a reader can make room, and the thread that would read may be this writer's own.
        const std::chrono::milliseconds wait(heldDataWaitMs_.load());
        if (!peerProgress_.wait_for(lock, wait, progressed)) {
            throw exc::runtime_exc_t(
                "The peer sent at least %1 bytes during a renegotiation and no reader took them within %2 "
                "ms.",
                static_cast<uint64_t>(kHeldDataLimit), static_cast<int64_t>(wait.count()));
        }
    }
    throw_if_closed();
}

void CSslIoDev::ReadInReadersPlace() {
    if (readError_) {
        std::rethrow_exception(readError_);
    }
    SSL* ssl = descriptor_->Get();
    char chunk[16384];
    int r = 0;
    int error = SSL_ERROR_NONE;
    bool recordsWait = false;
    {
        const std::lock_guard<std::mutex> lock(sslMutex_);
        ERR_clear_error();
        r = SSL_read(ssl, chunk, sizeof chunk);
        error = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
        NoteReaderStep();
        recordsWait = BIO_ctrl_pending(writeBuffer_) > 0;
        if (r <= 0 && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            DescribeIoError(error, "SSL read operation has failed.");
        }
    }
    if (r > 0) {
        heldData_.insert(heldData_.end(), chunk, chunk + r);
    } else if (error == SSL_ERROR_WANT_READ && !recordsWait) {
        // The peer answers only what went out: records this read made are sent first, by the
        // writer without the read lock.
        FeedRawBytes();
    }
}

uint64_t CSslIoDev::Transfer(transfer_t call, void* buffer, uint64_t size, bool reading) {
    if (size == 0) {
        // OpenSSL gives 0 for an empty request, which would read as a failure.
        return 0;
    }
    SSL* ssl = descriptor_->Get();
    try {
        uint64_t done = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(sslMutex_);
            const int r = call(ssl, static_cast<char*>(buffer) + done, range_cast<int>(size - done));
            if (r > 0) {
                done += static_cast<uint64_t>(r);
                if (done == size || !exact_) {
                    return done;
                }
                continue;
            }
            const int error = SSL_get_error(ssl, r);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                continue;
            }
            DescribeIoError(error,
                            reading ? "SSL read operation has failed." : "SSL write operation has failed.");
        }
    } catch (const std::exception& e) {
        logging::general_section().error_exception(e);
        // The device's own failure says more than OpenSSL's view of it.
        CIoDevBIOHolder::ThrowPendingError(
            CIoDevBIOHolder::GetContext(reading ? SSL_get_rbio(ssl) : SSL_get_wbio(ssl)),
            reading ? "Failed to read data from SSL IO device." : "Failed to write data to SSL IO device.");
        throw;
    }
}

void CSslIoDev::DescribeIoError(int error, const std::string& message) const {
    SSL* ssl = descriptor_->Get();
    detail::DescribeSslFailure(error, message, ssl, deviceBio_ != nullptr ? deviceBio_ : SSL_get_wbio(ssl),
                               false);
}

void CSslIoDev::close() {
    CloseOnce();
}

void CSslIoDev::SetCloseWait(std::chrono::milliseconds wait) {
    closeWaitMs_.store(wait.count());
}

void CSslIoDev::SetHeldDataWait(std::chrono::milliseconds wait) {
    heldDataWaitMs_.store(wait.count());
}

void CSslIoDev::CloseOnce() {
    if (closed_.exchange(true)) {
        return;
    }
    {
        // A writer waiting for a handshake fails now.
        const std::lock_guard<std::mutex> lock(sslMutex_);
        peerProgress_.notify_all();
    }
    try {
        ShutdownWithinCloseWait();
        CloseUnderlying();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to close SSL device", e);
    }
}

void CSslIoDev::ShutdownWithinCloseWait() {
    struct watch_t {
        std::mutex mutex;
        std::condition_variable over;
        bool done = false;
        std::thread thread;
        void End() {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            over.notify_all();
            thread.join();
        }
    } watch;
    const std::chrono::milliseconds wait(closeWaitMs_.load());
    try {
        watch.thread = std::thread([this, &watch, wait] {
            std::unique_lock<std::mutex> lock(watch.mutex);
            if (watch.over.wait_for(lock, wait, [&] { return watch.done; })) {
                return;
            }
            lock.unlock();
            try {
                // Ends the close's own send or read, and those of other threads.
                CloseUnderlying();
            } catch (...) {
                // The close after the shutdown closes again and reports its failure.
            }
        });
    } catch (const std::exception&) {
        // No thread to watch the wait: the close notification is left out, the device is closed.
        return;
    }
    try {
        Shutdown();
    } catch (const std::exception&) {
        watch.End();
        throw;
    }
    watch.End();
}

void CSslIoDev::Shutdown() {
    SSL* ssl = descriptor_->Get();
    try {
        std::unique_lock<std::mutex> lock(sslMutex_);
        ERR_clear_error();
        const int r = SSL_shutdown(ssl);
        if (!SendShutdownRecords(lock)) {
            // The notification could not be sent: the connection is going away anyway.
            ERR_clear_error();
            return;
        }
        if (r == 0) {
            if (!waitPeerClose_) {
                return;
            }
            char scratch = 0;
            if (rawDevice_) {
                lock.unlock();
                // A reader of another thread is blocked on the device: the close of the device
                // ends it, so the peer's notification is not waited for.
                std::unique_lock<std::mutex> reading(readMutex_, std::try_to_lock);
                if (reading.owns_lock()) {
                    try {
                        while (ReadSome(&scratch, 1, true) > 0) {
                            // Application data still in flight is discarded.
                        }
                    } catch (const std::exception&) {
                        // The read ended on an error or the end of the stream.
                    }
                }
                lock.lock();
            } else {
                while (SSL_read(ssl, &scratch, 1) > 0) {
                    // Application data still in flight is discarded.
                }
            }
            const int state = SSL_get_shutdown(ssl);
            if (state == SSL_SENT_SHUTDOWN || state == SSL_RECEIVED_SHUTDOWN) {
                // The peer's notification did not come: the read ended on an error or the end.
                ERR_clear_error();
                return;
            }
            if (SSL_shutdown(ssl) != 1) {
                throw CSslExc();
            }
            return;
        }
        if (r == 1) {
            return;
        }
        // A failed shutdown: the connection is going away anyway when OpenSSL or the device
        // failed; errno is not looked at, it may be stale from any earlier call.
        const int error = SSL_get_error(ssl, r);
        if (error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL) {
            ERR_clear_error();
            return;
        }
        throw CSslExc();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to shutdown SSL I/O device.", e);
    }
}

bool CSslIoDev::SendShutdownRecords(std::unique_lock<std::mutex>& lock) {
    if (deviceBio_ == nullptr || !RecordsWaitForSender()) {
        // None, or a writer at work sends them after its own.
        return true;
    }
    bool sent = true;
    {
        CSendTurn turn(sendTurn_, sslMutex_);
        turn.Take();
        lock.unlock();
        try {
            SendQueuedRecords(turn, "SSL shutdown has failed.");
        } catch (const std::exception&) {
            sent = false;
        }
    }
    lock.lock();
    return sent;
}

void CSslIoDev::CloseUnderlying() {
    SSL* ssl = descriptor_->Get();
    try {
        CIoDevBIOHolder::CloseDevice(CIoDevBIOHolder::GetContext(SSL_get_rbio(ssl)));
        CIoDevBIOHolder::CloseDevice(
            CIoDevBIOHolder::GetContext(deviceBio_ != nullptr ? deviceBio_ : SSL_get_wbio(ssl)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to close underlying device", e);
    }
}

boost::shared_ptr<CX509> CSslIoDev::GetPeerCertificate() const {
    X509* peer = ::SSL_get1_peer_certificate(descriptor_->Get());
    return peer != nullptr ? CX509::Attach(peer) : boost::shared_ptr<CX509>();
}

}  // namespace openssl
}  // namespace crypto
