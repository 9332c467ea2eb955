/*
 * Runs TLS over a socket's raw device with one OpenSSL object and a BIO over an adapter. The
 * handshake must come first and uses the socket directly; after it OpenSSL works on memory, with
 * FetchRecordBytes filling its input and SendQueuedRecords emptying its output. One lock admits a
 * single reader, another a single writer, and ssl_mutex_ guards the OpenSSL object and the memory
 * buffers. After the handshake ssl_mutex_ is not held during socket calls, so a waiting reader
 * does not block a writer. The send turn keeps records on the wire in the order OpenSSL made them.
 */
#include "network/traffic_tls_crypter.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/io_dev_bio.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/ssl_handshake_checker.h"
#include "CommonLib/crypto/openssl/ssl_info_collector.h"
#include "CommonLib/crypto/openssl/ssl_pem_set.h"
#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/io_dev.h"

namespace alglib {
namespace tls {

// The device OpenSSL reads and writes through (a BIO over it). Plain: the socket's blocking Read
// and Write, for the handshake. Memory, from the handshake's end on: reads take the peer's bytes
// that the crypter fetched into `input`, writes append the produced records to `output`; OpenSSL
// then never waits. Used only inside OpenSSL calls, under the crypter's OpenSSL lock.
class CIoDevWrapper : public io::io_dev_t {
public:
    enum mode_t : int { kPlain = 0, kMemory = 2 };

    explicit CIoDevWrapper(io::INonBlockingIoDev* device) : device_(device) {}

    uint64_t read(void* buffer, uint64_t size) override {
        if (mode_.load() == kMemory) {
            const size_t take = std::min<size_t>(static_cast<size_t>(size), input.size() - input_position);
            if (take == 0) {
                // Nothing yet: zero bytes, which the BIO (stream flag 0) turns into "retry".
                return 0;
            }
            std::memcpy(buffer, input.data() + input_position, take);
            input_position += take;
            // The buffer is cleared once all of it is taken; until then input_position skips the
            // used bytes, so small reads do not shift the rest.
            if (input_position == input.size()) {
                input.clear();
                input_position = 0;
            }
            return take;
        }
        const std::streamsize got = device_->Read(static_cast<byte_t*>(buffer), static_cast<size_t>(size));
        // Remembered because OpenSSL does not pass the reason on: CheckDeviceState later turns the
        // flag into CCloseTCPConnection.
        if (got == 0) {
            exhausted.store(true);
        }
        return static_cast<uint64_t>(got);
    }

    uint64_t write(const void* buffer, uint64_t size) override {
        if (mode_.load() == kMemory) {
            const char* bytes = static_cast<const char*>(buffer);
            // Takes everything at once, so in this mode OpenSSL has no short write to deal with.
            output.insert(output.end(), bytes, bytes + size);
            return size;
        }
        const std::streamsize put =
            device_->Write(static_cast<const byte_t*>(buffer), static_cast<size_t>(size));
        if (put == 0) {
            exhausted.store(true);
        }
        return static_cast<uint64_t>(put);
    }

    void set_mode(mode_t mode) { mode_.store(mode); }

    // Set once a socket call delivered nothing; never cleared.
    std::atomic<bool> exhausted{false};
    // The memory mode's buffers, guarded by the crypter's OpenSSL lock.
    std::vector<char> input;
    size_t input_position = 0;
    cnt::array_t<char> output;

private:
    io::INonBlockingIoDev* const device_;
    std::atomic<int> mode_{kPlain};
};

namespace {

// A TLS record starts with one type byte, two version bytes and two length bytes.
constexpr size_t kRecordHeaderSize = 5;
// The plaintext one SSL_write turns into records before they are sent: four full records.
constexpr size_t kWriteChunk = 4 * 16384;

// With the older protocols switched off, TLS 1.2 and 1.3 remain, the two that tls_version_code
// knows.
const unsigned long kContextOptions = SSL_OP_ALL | SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 |
                                      SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION;

int tls_version_code(const char* version) {
    static const std::map<std::string, int> kCodes = {{"TLSv1.2", 1}, {"TLSv1.3", 2}};
    const auto found = kCodes.find(version);
    return found == kCodes.end() ? 0 : found->second;
}

// ERR_print_errors_cb calls this for each queued error and stops early on a return of 0 or less.
// Trailing line ends are cut because each line gets its break in front.
int append_error_line(const char* text, size_t length, void* target) {
    std::string line(text, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    *static_cast<std::string*>(target) += "\n" + line;
    return 1;
}

// A socket failure inside a transfer: the end of the connection as it is, anything else with the
// operation's line and its class kept.
[[noreturn]] void rethrow_device_failure(const std::string& message) {
    try {
        // Rethrows the exception being handled, so this function may be called from inside a catch
        // block only; elsewhere the bare throw would end the process.
        throw;
    } catch (const exc::CCloseTCPConnection&) {
        throw;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(message, e);
    }
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------------

CTrafficTlsCrypter::CTrafficTlsCrypter(io::INonBlockingIoDev* device,
                                       const boost::shared_ptr<crypto::CSslPemSet>& pem_set)
    : device_(device), pem_set_(pem_set) {
    if (device_ == nullptr) {
        throw exc::runtime_exc_t("Failed to create TLS crypter: low level device has not been set");
    }
    crypto::openssl::COpenSslModule::Instance();
    Init();
}

CTrafficTlsCrypter::~CTrafficTlsCrypter() {
    FreeSsl();
}

// Returns the first certificate in the text, which the caller must free, or null when none can be
// read. The reason then waits in OpenSSL's error queue, where CheckSslResult picks it up.
X509* CTrafficTlsCrypter::LoadCertificate(const std::string& pem) {
    // The BIO points into pem without copying it, so the text has to live until BIO_free.
    BIO* bio = BIO_new_mem_buf(pem.data(), range_cast<int>(pem.size()));
    if (bio == nullptr) {
        throw exc::runtime_exc_t("Failed to create BIO for TLS certificate");
    }
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

EVP_PKEY* CTrafficTlsCrypter::LoadPrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), range_cast<int>(pem.size()));
    if (bio == nullptr) {
        throw exc::runtime_exc_t("Failed to create BIO for TLS certificate");
    }
    // The PEM reader skips sections of other kinds, so key and certificate can stand in one text
    // in either order. The caller owns the key; null means that none could be read.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

void CTrafficTlsCrypter::Init() {
    try {
        // Each object is stored in the state as soon as it is made, so FreeSsl can release exactly
        // what exists when a later step fails.
        state_ = boost::make_shared<SslContext>();
        SslContext& state = *state_;
        state.ctx = SSL_CTX_new(TLS_method());
        CheckSslResult(state.ctx != nullptr, "Failed to create TLS context");
        SSL_CTX_set_options(state.ctx, SSL_CTX_get_options(state.ctx) | kContextOptions);
        // As a client this refuses a server whose certificate does not verify; as a server the
        // second flag also refuses a client that sends no certificate.
        SSL_CTX_set_verify(state.ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                           SSL_CTX_get_verify_callback(state.ctx));
        if (!pem_set_ || pem_set_->GetPem().empty()) {
            throw exc::runtime_exc_t("Correct TLS PemSet has not been provided");
        }
        const std::string& pem = pem_set_->GetPem();
        state.certificate = LoadCertificate(pem);
        CheckSslResult(state.certificate != nullptr, "Failed to load TLS certificate");
        // The context takes a reference of its own, so state.certificate still has to be freed by
        // FreeSsl. The same holds for the private key and for the certificate added to the store.
        CheckSslResult(SSL_CTX_use_certificate(state.ctx, state.certificate) == 1,
                       "Failed to use TLS certificate");
        state.private_key = LoadPrivateKey(pem);
        CheckSslResult(state.private_key != nullptr, "Failed to load TLS private key");
        CheckSslResult(SSL_CTX_use_PrivateKey(state.ctx, state.private_key) == 1,
                       "Failed to use TLS private key");
        // Compares the key with the certificate, so both must have been set in the context before.
        CheckSslResult(SSL_CTX_check_private_key(state.ctx) == 1, "TLS private key is incorrect");
        // The certificate of the same PEM text also serves as the trusted authority: a peer passes
        // when its certificate chains up to this one, for instance when both sides use the same
        // self-signed certificate.
        state.trust_anchor = LoadCertificate(pem);
        CheckSslResult(state.trust_anchor != nullptr, "Failed to load TLS certificate");
        X509_STORE* store = SSL_CTX_get_cert_store(state.ctx);
        CheckSslResult(store != nullptr, "Failed to get certificate store for TLS CA");
        CheckSslResult(X509_STORE_add_cert(store, state.trust_anchor) == 1,
                       "Failed to add TLS certificate authority to certificate store");
        state.ssl = SSL_new(state.ctx);
        CheckSslResult(state.ssl != nullptr, "Failed to initialize SSL object");
        state.adapter = boost::make_shared<CIoDevWrapper>(device_);
        // Stream flag 0: a read of zero bytes makes OpenSSL retry (memory mode's "nothing yet").
        const auto holder = crypto::openssl::CIoDevBIOHolder::CreateBio(state.adapter, 0);
        BIO* bio = holder->GetBio();
        // Given the same BIO for both directions, SSL_set_bio takes over a single reference and
        // SSL_free later frees it. The holder must therefore let go of the BIO below, or it would
        // be freed twice.
        SSL_set_bio(state.ssl, bio, bio);
        state.bio_context = crypto::openssl::CIoDevBIOHolder::GetContext(bio);
        holder->ReleaseBio();
    } catch (const std::exception& e) {
        // The destructor does not run when the constructor throws, so the OpenSSL objects made so
        // far have to be freed here.
        FreeSsl();
        exc::rethrow_with_trace("Failed to initialize TLS traffic cipher", e);
    }
}

void CTrafficTlsCrypter::FreeSsl() noexcept {
    // Makes a second call harmless, and one before any state exists.
    if (!state_) {
        return;
    }
    state_->bio_context = nullptr;
    if (state_->ssl != nullptr) {
        SSL_free(state_->ssl);
    }
    if (state_->trust_anchor != nullptr) {
        X509_free(state_->trust_anchor);
    }
    if (state_->private_key != nullptr) {
        EVP_PKEY_free(state_->private_key);
    }
    if (state_->certificate != nullptr) {
        X509_free(state_->certificate);
    }
    if (state_->ctx != nullptr) {
        SSL_CTX_free(state_->ctx);
    }
    // Comes last: SSL_free takes the BIO down with it, and that BIO works on the adapter held in
    // this state.
    state_.reset();
}

// ---- Error checks ------------------------------------------------------------------------------

void CTrafficTlsCrypter::CheckDeviceState(const std::string& message) {
    if (!state_) {
        return;
    }
    // The adapter is still missing in the early steps of Init, which already report through
    // CheckSslResult. The flag is tested first, so an ended connection is reported as such,
    // whatever error OpenSSL derived from it.
    if (state_->adapter && state_->adapter->exhausted.load()) {
        throw exc::CCloseTCPConnection();
    }
    crypto::openssl::CIoDevBIOHolder::ThrowPendingError(state_->bio_context, message);
}

// With ok false this does not return, and callers rely on that. An ended connection comes first,
// then a failure pending in the BIO's context, then the text of OpenSSL's error queue.
void CTrafficTlsCrypter::CheckSslResult(bool ok, const std::string& message) {
    if (ok) {
        return;
    }
    CheckDeviceState(message);
    std::string text = message + ": ";
    // Empties this thread's error queue while reading it, so the entries do not turn up again in a
    // later report.
    ERR_print_errors_cb(&append_error_line, &text);
    throw exc::runtime_exc_t(text);
}

// ---- Handshake ---------------------------------------------------------------------------------

void CTrafficTlsCrypter::Handshake(bool client) {
    // All three locks are held until the handshake ends, socket waits included, so no transfer can
    // start on a half-made connection. Other methods also take ssl_mutex_ after the read or write
    // lock; the reverse order could deadlock.
    std::lock_guard<std::mutex> read_lock(read_mutex_);
    std::lock_guard<std::mutex> write_lock(write_mutex_);
    std::lock_guard<std::mutex> ssl_lock(ssl_mutex_);
    crypto::openssl::CSslInfoCollector collector(state_->ssl);
    try {
        collector.CollectBefore();
        logging::cli_section().message(client ? "Doing Client TLS handshake" : "Doing Server TLS handshake");
        if (client) {
            SSL_set_connect_state(state_->ssl);
        } else {
            SSL_set_accept_state(state_->ssl);
        }
        DoHandshake();
        const char* version = SSL_get_version(state_->ssl);
        if (version != nullptr) {
            logging::cli_section().message("TLS handshake is done, TLS version: %1", version);
            const int code = tls_version_code(version);
            // A version missing from the table leaves tls_version_ as it was.
            if (code != 0) {
                tls_version_ = code;
            }
        }
    } catch (const std::exception& e) {
        collector.CollectAfter();
        logging::cli_section().warning("Failed to do TLS handshake: %1",
                                       crypto::openssl::DescribeCertificates(collector));
        crypto::openssl::CSslHandshakeChecker checker(&collector);
        checker.SetVerifySignatures();
        checker.SetRequireSelfSigned();
        // Every std::exception leaves as runtime_exc_t, an ended connection included; the original
        // class is lost and its text survives as the detailed info.
        throw exc::runtime_exc_t("Failed to do TLS handshake. Possible cause: %1, detailed info: %2",
                                 checker.GetFailureReason(), std::string(e.what()));
    }
    // From here on OpenSSL works on memory only; the transfers move the bytes.
    state_->adapter->set_mode(CIoDevWrapper::kMemory);
}

void CTrafficTlsCrypter::DoHandshake() {
    try {
        while (SSL_is_init_finished(state_->ssl) == 0) {
            // SSL_get_error also looks at this thread's error queue, so an entry left by an
            // earlier call could make a good result look like a failure.
            ERR_clear_error();
            const int result = SSL_do_handshake(state_->ssl);
            if (result == 1) {
                break;
            }
            const int error = SSL_get_error(state_->ssl, result);
            if (error == SSL_ERROR_NONE) {
                break;
            }
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                continue;
            }
            if (error == SSL_ERROR_SYSCALL) {
                throw std::system_error(errno, std::system_category(), "Failed to do TLS handshake");
            }
            CheckSslResult(false, "Failed to do TLS handshake");
        }
        // The loop can also end on SSL_ERROR_NONE, which does not prove that the handshake is
        // complete.
        if (SSL_is_init_finished(state_->ssl) == 0) {
            throw exc::runtime_exc_t("SSL context is not initialized");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to perform TLS handshake", e);
    }
}

// ---- Moving the bytes --------------------------------------------------------------------------

bool CTrafficTlsCrypter::FetchRecordBytes(bool blocking, const std::string& message) {
    // The bytes that finish the record header or body under way, so that a read never takes
    // bytes of a record beyond the one OpenSSL waits for.
    const size_t wanted = header_got_ < kRecordHeaderSize ? kRecordHeaderSize - header_got_ : body_left_;
    // The caller holds read_mutex_, which guards the header and body counters, but not ssl_mutex_,
    // which is locked below. With 2 header bytes present 3 are asked for; with the header
    // complete, the rest of the body.
    std::vector<byte_t> bytes(wanted);
    std::streamsize got = 0;
    try {
        if (blocking) {
            got = device_->Read(bytes.data(), wanted);
        } else if (!device_->NonBlockingRead(bytes.data(), wanted, got)) {
            got = 0;
        }
    } catch (...) {
        rethrow_device_failure(message);
    }
    if (got <= 0) {
        state_->adapter->exhausted.store(true);
        return false;
    }
    const size_t count = static_cast<size_t>(got);
    if (header_got_ < kRecordHeaderSize) {
        std::memcpy(header_ + header_got_, bytes.data(), count);
        header_got_ += count;
        if (header_got_ == kRecordHeaderSize) {
            // The length stands in the last two header bytes, high byte first: 1 and 16 give 256 +
            // 16 = 272 body bytes.
            body_left_ = (static_cast<size_t>(header_[3]) << 8) | header_[4];
        }
    } else {
        body_left_ -= count;
    }
    // The record is complete, so the next fetch begins with a header. This also covers a record of
    // length 0, which ends with its header.
    if (header_got_ == kRecordHeaderSize && body_left_ == 0) {
        header_got_ = 0;
    }
    // Taken only after the socket call, as SSL_read uses the same input buffer. Part of a record
    // may be appended: OpenSSL consumes it and asks for more.
    std::lock_guard<std::mutex> ssl_lock(ssl_mutex_);
    std::vector<char>& input = state_->adapter->input;
    input.insert(input.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return true;
}

void CTrafficTlsCrypter::SendQueuedRecords(CSendTurn& turn, const std::string& message) {
    cnt::array_t<char> records;
    std::unique_lock<std::mutex> ssl_lock(ssl_mutex_);
    for (;;) {
        records.clear();
        // Takes the whole queue and leaves an empty one, so the other thread can add records while
        // these are being sent.
        records.swap(state_->adapter->output);
        if (records.empty()) {
            // Given up under the same lock that showed the queue empty. Otherwise records queued
            // in between could be left to a sender that has already finished.
            turn.Release();
            return;
        }
        ssl_lock.unlock();
        std::streamsize put = 0;
        try {
            put = device_->Write(reinterpret_cast<const byte_t*>(records.data()), records.size());
        } catch (...) {
            rethrow_device_failure(message);
        }
        if (put <= 0) {
            state_->adapter->exhausted.store(true);
        }
        // Records dropped halfway would leave a gap the peer cannot decrypt across, so a short
        // write is an error. With nothing written, the flag set above turns it into the end of the
        // connection.
        CheckSslResult(put == static_cast<std::streamsize>(records.size()), message);
        ssl_lock.lock();
    }
}

int CTrafficTlsCrypter::ReadOnce(byte_t* buffer, size_t n, int& error, const std::string& message) {
    int result = 0;
    CSendTurn turn(send_turn_, ssl_mutex_);
    {
        std::lock_guard<std::mutex> ssl_lock(ssl_mutex_);
        ERR_clear_error();
        result = SSL_read(state_->ssl, buffer, static_cast<int>(n));
        // Asked under the same lock as SSL_read, because the answer depends on the object's latest
        // state, which a writer's call in between would change.
        error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(state_->ssl, result);
        // Records in the queue while nobody sends are the ones SSL_read made (an alert, the
        // refusal of a renegotiation): the reader sends them itself. A writer at work sends them
        // after its own.
        if (!send_turn_.busy() && !state_->adapter->output.empty()) {
            turn.Take();
        }
    }
    // Sent before the caller judges the result, so an alert can still reach the peer when this
    // read is about to fail.
    if (turn.held()) {
        SendQueuedRecords(turn, message);
    }
    return result;
}

std::streamsize CTrafficTlsCrypter::Read(byte_t* buffer, size_t n) {
    if (n == 0) {
        return 0;
    }
    // Called for its check alone: SSL_read takes an int, and ReadOnce casts without looking.
    range_cast<int>(n);
    const std::string message = "Failed to decrypt TLS data";
    std::lock_guard<std::mutex> read_lock(read_mutex_);
    size_t done = 0;
    // Ends with exactly n bytes or an exception. For n = 100 and two records of 60 bytes, the
    // first round gives 60 and a later one 40; the other 20 stay inside OpenSSL for the next call.
    while (done < n) {
        int error = SSL_ERROR_NONE;
        const int result = ReadOnce(buffer + done, n - done, error, message);
        if (result > 0) {
            done += static_cast<size_t>(result);
            continue;
        }
        // Our BIO reports "nothing yet" as a read of zero bytes with the retry flag, which
        // SSL_read passes on as 0 rather than -1: the classification decides.
        if (error == SSL_ERROR_WANT_READ) {
            if (!FetchRecordBytes(true, message)) {
                // The failed fetch has set the exhausted flag, so this raises CCloseTCPConnection.
                CheckSslResult(false, message);
            }
            continue;
        }
        // Reached as well when the peer closes the TLS stream in good order: bytes already copied
        // in this call are then not reported.
        CheckSslResult(false, message);
    }
    return static_cast<std::streamsize>(n);
}

bool CTrafficTlsCrypter::NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) {
    if (n == 0) {
        count = 0;
        return false;
    }
    range_cast<int>(n);
    const std::string message = "TLS encryption: nonblocking read has failed";
    std::lock_guard<std::mutex> read_lock(read_mutex_);
    size_t done = 0;
    for (;;) {
        int error = SSL_ERROR_NONE;
        const int result = ReadOnce(buffer + done, n - done, error, message);
        if (result > 0) {
            done += static_cast<size_t>(result);
            if (done >= n) {
                break;
            }
            continue;
        }
        if (error == SSL_ERROR_WANT_READ) {
            // Nothing on the socket now: asked again at once, as OpenSSL would over a socket that
            // reports no data.
            FetchRecordBytes(false, message);
            continue;
        }
        // The stream has ended without a further error, for instance by the peer's closing alert:
        // what was delivered before is still handed out, unless the device itself has failed or
        // run dry.
        if (result == 0) {
            CheckDeviceState(message);
            break;
        }
        CheckSslResult(false, message);
    }
    count = static_cast<std::streamsize>(done);
    // True for any bytes at all, even fewer than n; the caller has to look at count. After an
    // exception count has not been set.
    return done != 0;
}

std::streamsize CTrafficTlsCrypter::Write(const byte_t* buffer, size_t n) {
    if (n == 0) {
        return 0;
    }
    range_cast<int>(n);
    const std::string message = "Failed to encrypt TLS data";
    std::lock_guard<std::mutex> write_lock(write_mutex_);
    size_t done = 0;
    while (done < n) {
        // Each chunk is sent before the next is encrypted, which bounds the queued records: 150000
        // bytes go as 65536, 65536 and 18928. The turn is given up after each chunk, so a reader
        // can send its own records in between.
        const int chunk = static_cast<int>(std::min(n - done, kWriteChunk));
        int result = 0;
        CSendTurn turn(send_turn_, ssl_mutex_);
        {
            std::unique_lock<std::mutex> ssl_lock(ssl_mutex_);
            // A reader sending its own records has the turn: ours follow theirs.
            send_turn_.wait_free(ssl_lock);
            ERR_clear_error();
            result = SSL_write(state_->ssl, buffer + done, chunk);
            if (result > 0) {
                // Taken with the records' making, so that no reader takes them for its own.
                turn.Take();
            }
        }
        // The lock is gone by now, but OpenSSL's error queue belongs to the thread, so the reader
        // cannot have changed it.
        CheckSslResult(result > 0, message);
        done += static_cast<size_t>(result);
        SendQueuedRecords(turn, message);
    }
    return static_cast<std::streamsize>(n);
}

bool CTrafficTlsCrypter::NonBlockingWrite(const byte_t*, size_t, std::streamsize&) {
    throw exc::CNotImplExc(
        "virtual bool alglib::tls::CTrafficTlsCrypter::NonBlockingWrite(const byte_t*, size_t, "
        "std::streamsize&)");
}

// Needs a finished handshake, since the records collect in the adapter's output in memory mode
// only. The caller must send the result whole and before any later write: TLS counts records on
// both sides, and one left out or out of order makes the peer's decryption fail.
boost::shared_ptr<cnt::array_t<char>> CTrafficTlsCrypter::Encrypt(const byte_t* buffer, size_t n) {
    range_cast<int>(n);
    const std::string message = "Failed to write data to TLS stream";
    std::lock_guard<std::mutex> write_lock(write_mutex_);
    auto records = boost::make_shared<cnt::array_t<char>>();
    std::unique_lock<std::mutex> ssl_lock(ssl_mutex_);
    // Records a reader is sending reach the socket before the caller sends these.
    send_turn_.wait_free(ssl_lock);
    size_t done = 0;
    // The lock is held over all rounds, so no reader can queue a record between these. For n = 0
    // the loop is skipped and the result holds just what was already waiting.
    while (done < n) {
        ERR_clear_error();
        const int result = SSL_write(state_->ssl, buffer + done, static_cast<int>(n - done));
        CheckSslResult(result > 0, message);
        done += static_cast<size_t>(result);
    }
    // Records produced earlier and not yet sent come first: the peer must see them in order.
    records->swap(state_->adapter->output);
    return records;
}

}  // namespace tls
}  // namespace alglib
