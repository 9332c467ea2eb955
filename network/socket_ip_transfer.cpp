// The data transfer of api::CSocketIP: the waits over descriptor and cancellation pipe, the
// blocking and non-blocking transfers of its raw slots, the exact-size Recv and Send through
// the traffic crypter, the datagram forms and the RPC data stream's helpers.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/socket_timeout_exc.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/stack_trace.h"
#include "CommonLib/logging/workload_monitor.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/pipe.h"
#include "network/socket_ip.h"

namespace api {

namespace {

// The pause when poll reported data but the read found none; without it ReceiveWithTimeout could
// spin through poll and recv.
constexpr int kNoDataPauseMs = 1000;

const char kWriteSignature[] = "virtual std::streamsize api::CSocketIP::Write(const byte_t*, size_t)";
const char kNonBlockingReadSignature[] =
    "virtual bool api::CSocketIP::NonBlockingRead(byte_t*, size_t, std::streamsize&)";
const char kNonBlockingWriteSignature[] =
    "virtual bool api::CSocketIP::NonBlockingWrite(const byte_t*, size_t, std::streamsize&)";

// recv and send take their length as a size_t but report it as an int-sized result: a larger
// request is cut to INT_MAX and the caller's loop asks for the rest.
size_t at_most_int_max(size_t n) {
    return std::min<size_t>(n, static_cast<size_t>(INT_MAX));
}

// Turns seconds into poll's milliseconds; 0 becomes -1, which poll takes as no limit. The
// comparison with 2147483 comes before the multiplication, so the product cannot overflow an int:
// 30 gives 30000, 2147482 gives 2147482000, and 2147483 or more gives INT_MAX.
int poll_timeout_ms(uint64_t timeout_sec) {
    if (timeout_sec == 0) {
        return -1;
    }
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int>::max()) / 1000;
    return timeout_sec >= limit ? std::numeric_limits<int>::max() : static_cast<int>(timeout_sec * 1000);
}

}  // namespace

// ---- Waits -------------------------------------------------------------------------------------

bool CSocketIP::Wait(short events, uint64_t timeout_sec, const char* pipe_text, const char* poll_text) {
    // Blocks until the socket is ready for `events`, the pipe is readable or the time runs out.
    // `fd` is the descriptor taken at the start, while `descriptor_` and `closing_` are read again
    // after the poll, because the socket may be closed meanwhile.
    const descriptor_use_t use(*this);
    const int fd = use.fd;
    if (fd == -1) {
        throw exc::CCloseTCPConnection();
    }
    pollfd entries[2] = {{fd, events, 0}, {pipe_->GetReadFd(), POLLIN, 0}};
    const int timeout_ms = poll_timeout_ms(timeout_sec);
    int result = 0;
    int error = 0;
    // A signal can interrupt poll with EINTR; the loop then polls again with the full time-out.
    // errno is copied at once, before another call can change it.
    do {
        entries[0].revents = 0;
        entries[1].revents = 0;
        result = ::poll(entries, 2, timeout_ms);
        error = errno;
    } while (result == -1 && error == EINTR);
    // The pipe is looked at before the socket, so a cancellation wins even when data is ready too.
    // If the socket is neither closed nor closing, the readable pipe is itself an error.
    if (result > 0 && (entries[1].revents & POLLIN) != 0) {
        if (descriptor_ == -1 || closing_) {
            throw exc::CCloseTCPConnection();
        }
        throw exc::runtime_exc_t(pipe_text);
    }
    ThrowOnSocketError(result, error, fd, poll_text);
    // Only 0, the expired time-out, gives false. The socket's revents are not examined here, so an
    // error or hang-up flag also counts as ready and the next recv or send meets it.
    return result != 0;
}

bool CSocketIP::Read(uint64_t timeout_sec) {
    return Wait(POLLIN, timeout_sec, "Read: Fake pipe descriptor is set but socket is not closed.",
                "Select error in  CSocketIP::Read.");
}

// Called after a failed system call: if this socket was closed or is closing, the failure is
// reported as a closed connection and not as an errno.
void CSocketIP::ThrowIfClosedMeanwhile() const {
    if (descriptor_ == -1 || closing_) {
        throw exc::CCloseTCPConnection();
    }
}

// Throws on every path; NonBlockingRead and NonBlockingWrite rely on that, having no return after
// the call. The closed test comes first, so a local close logs no exception event.
void CSocketIP::ThrowNonBlockingFailure(int fd, int error, const char* signature) const {
    ThrowIfClosedMeanwhile();
    if (PerfEnabled(io::net::PERFSOCK_ONSOCKETEXCEPTION)) {
        perf::LogEvent(io::net::PERFSOCK_ONSOCKETEXCEPTION, perf::CPerfEventArg(static_cast<int32_t>(fd)),
                       perf::CPerfEventArg(static_cast<int32_t>(error)),
                       perf::CPerfEventArg(std::string(signature)));
    }
    throw exc::runtime_exc_t("Error in %1 (errno: %2)", signature, error);
}

// ---- Raw slots ---------------------------------------------------------------------------------

std::streamsize CSocketIP::Read(byte_t* buffer, size_t n) {
    return ReceiveWithTimeout(buffer, n);
}

// Fills the whole buffer or throws. With n = 10 and a first read of 4 bytes, the second asks for 6
// at buffer + 4. The time-out limits each wait, not the sum: at 30 seconds, data in three pieces
// may take almost 90.
std::streamsize CSocketIP::ReceiveWithTimeout(byte_t* buffer, size_t n) {
    if (!connected_) {
        throw exc::CKavorInternalError("Trying to receive over not connected socket.");
    }
    // An empty request is an error here, so Recv with n = 0 also throws while no crypter is set.
    if (n == 0) {
        log_error_with_stack_trace("Not reached.");
        throw exc::runtime_exc_t("Not reached.");
    }
    size_t done = 0;
    while (done < n) {
        const uint64_t timeout_sec = timeout_sec_;
        if (!Read(timeout_sec)) {
            throw exc::socket_timeout_exc_t("Socket recv operation timed out (%1 sec).", timeout_sec);
        }
        const size_t missing = n - done;
        std::streamsize count = 0;
        if (!NonBlockingRead(buffer + done, missing, count)) {
            synch::sleep_ms(kNoDataPauseMs);
            continue;
        }
        // A count above `missing` would push `done` past n, so it is refused before it is added.
        if (count < 0 || static_cast<size_t>(count) > missing) {
            throw exc::CKavorInternalError(
                format_message("The read ({}) cannot be greater than the size of the remaining buffer ({}).",
                               count, missing));
        }
        done += static_cast<size_t>(count);
    }
    return static_cast<std::streamsize>(n);
}

std::streamsize CSocketIP::Write(const byte_t* buffer, size_t n) {
    if (!connected_) {
        throw exc::runtime_exc_t("Trying to send over not connected socket.");
    }
    size_t done = 0;
    // The body runs at least once, so n = 0 still waits and calls send with no bytes. send may
    // take only a part: with n = 10 and 6 taken, the next round waits again and offers the last 4.
    for (;;) {
        if (!Wait(POLLOUT, timeout_sec_, "Write: Fake pipe descriptor is set but socket is not closed.",
                  "Select error in  CSocketIP::Write.")) {
            throw exc::runtime_exc_t("Timed out in socket send operation.");
        }
        const descriptor_use_t use(*this);
        const int fd = use.fd;
        const size_t chunk = at_most_int_max(n - done);
        workload::CWorkloadMonitor::Instance().BeginSocketWrite();
        if (PerfEnabled(io::net::PERFSOCK_PREWRITE)) {
            perf::LogEvent(io::net::PERFSOCK_PREWRITE, static_cast<int32_t>(fd), static_cast<uint64_t>(chunk),
                           int32_t(0));
        }
        const ssize_t result = ::send(fd, buffer + done, chunk, 0);
        // Saved before the event log and the workload monitor run, since either may overwrite
        // errno.
        const int error = errno;
        if (PerfEnabled(io::net::PERFSOCK_POSTWRITE)) {
            perf::LogEvent(io::net::PERFSOCK_POSTWRITE, static_cast<int32_t>(fd),
                           static_cast<uint64_t>(result), static_cast<int32_t>(result < 0 ? error : 0));
        }
        // Comes before the throw, so a failed send also gets its End, with 0 bytes.
        workload::CWorkloadMonitor::Instance().EndSocketWrite(result > 0 ? static_cast<uint64_t>(result) : 0);
        if (result < 0) {
            ThrowIfClosedMeanwhile();
            throw exc::runtime_exc_t("Error in %1 (errno: %2)", kWriteSignature, error);
        }
        done += static_cast<size_t>(result);
        if (done >= n) {
            return static_cast<std::streamsize>(n);
        }
    }
}

// One recv without a wait of its own: true with a positive `count`, false when nothing can be read
// now (`count` stays untouched), or an exception. The flags are 0, so whether recv may block
// depends on the descriptor's mode.
bool CSocketIP::NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) {
    const descriptor_use_t use(*this);
    const int fd = use.fd;
    const size_t asked = at_most_int_max(n);
    workload::CWorkloadMonitor::Instance().BeginSocketRead();
    if (PerfEnabled(io::net::PERFSOCK_PREREAD)) {
        perf::LogEvent(io::net::PERFSOCK_PREREAD, static_cast<int32_t>(fd), static_cast<uint64_t>(asked),
                       int32_t(0));
    }
    const ssize_t result = ::recv(fd, buffer, asked, 0);
    const int error = errno;
    if (PerfEnabled(io::net::PERFSOCK_POSTREAD)) {
        perf::LogEvent(io::net::PERFSOCK_POSTREAD, perf::CPerfEventArg(static_cast<int32_t>(fd)),
                       perf::CPerfEventArg(static_cast<int32_t>(result)),
                       perf::CPerfEventArg(static_cast<int32_t>(result < 0 ? error : 0)));
    }
    workload::CWorkloadMonitor::Instance().EndSocketRead(result > 0 ? static_cast<uint64_t>(result) : 0);
    if (result > 0) {
        count = static_cast<std::streamsize>(result);
        return true;
    }
    // On a stream socket 0 means that the peer has ended its side. A recv of no bytes can give 0
    // as well, so n must be above 0.
    if (result == 0) {
        throw exc::CCloseTCPConnection();
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return false;
    }
    ThrowNonBlockingFailure(fd, error, kNonBlockingReadSignature);
}

bool CSocketIP::NonBlockingWrite(const byte_t* buffer, size_t n, std::streamsize& count) {
    const descriptor_use_t use(*this);
    const int fd = use.fd;
    const size_t offered = at_most_int_max(n);
    workload::CWorkloadMonitor::Instance().BeginSocketWrite();
    if (PerfEnabled(io::net::PERFSOCK_PREWRITE)) {
        perf::LogEvent(io::net::PERFSOCK_PREWRITE, static_cast<int32_t>(fd), static_cast<uint64_t>(offered),
                       int32_t(0));
    }
    const ssize_t result = ::send(fd, buffer, offered, 0);
    const int error = errno;
    if (PerfEnabled(io::net::PERFSOCK_POSTWRITE)) {
        perf::LogEvent(io::net::PERFSOCK_POSTWRITE, static_cast<int32_t>(fd), static_cast<uint64_t>(result),
                       static_cast<int32_t>(result < 0 ? error : 0));
    }
    workload::CWorkloadMonitor::Instance().EndSocketWrite(result > 0 ? static_cast<uint64_t>(result) : 0);
    // Unlike in NonBlockingRead, 0 is a success here. `count` may be less than n, and the caller
    // has to offer the rest.
    if (result >= 0) {
        count = static_cast<std::streamsize>(result);
        return true;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return false;
    }
    ThrowNonBlockingFailure(fd, error, kNonBlockingWriteSignature);
}

// ---- Exact-size transfers ----------------------------------------------------------------------

void CSocketIP::Recv(void* buffer, size_t n, uint64_t timeout_sec) {
    // The value stays in the socket: later Recv and Send calls without a time-out go on using it.
    timeout_sec_ = timeout_sec;
    Recv(buffer, n);
}

void CSocketIP::Recv(void* buffer, size_t n) {
    byte_t* bytes = static_cast<byte_t*>(buffer);
    // Once a crypter is set, the plain slot must be bypassed, as its bytes would still be
    // encrypted.
    const std::streamsize result = crypter_ ? crypter_->Read(bytes, n) : Read(bytes, n);
    if (result < 0 || static_cast<size_t>(result) != n) {
        throw exc::runtime_exc_t("CSosketIP::Recv has failed.");
    }
}

void CSocketIP::Send(const void* buffer, size_t n, uint64_t timeout_sec) {
    timeout_sec_ = timeout_sec;
    Send(buffer, n);
}

void CSocketIP::Send(const void* buffer, size_t n) {
    const byte_t* bytes = static_cast<const byte_t*>(buffer);
    const std::streamsize result = crypter_ ? crypter_->Write(bytes, n) : Write(bytes, n);
    if (result < 0 || static_cast<size_t>(result) != n) {
        throw exc::runtime_exc_t("CSosketIP::Send has failed.");
    }
}

// ---- Datagrams ---------------------------------------------------------------------------------

size_t CSocketIP::RecvFrom(void* buffer, size_t size, sockaddr_storage& address) {
    // Takes one datagram, without the crypter. `address` is input as well as output: its length is
    // computed before recvfrom fills it. The result of Wait can be ignored, because a time-out of
    // 0 cannot expire.
    Wait(POLLIN, 0, "RecvFrom: Fake pipe descriptor is set but socket is not closed.", "Select error.");
    socklen_t length = static_cast<socklen_t>(io::net::GetSockAddrLength(address));
    const descriptor_use_t use(*this);
    const ssize_t result =
        ::recvfrom(use.fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
    const int error = errno;
    if (result < 0) {
        ThrowIfClosedMeanwhile();
        throw exc::runtime_exc_t("Connection aborted." + detail::socket_errno_suffix(error));
    }
    if (result == 0) {
        throw exc::CCloseTCPConnection();
    }
    return static_cast<size_t>(result);
}

size_t CSocketIP::SendTo(const void* buffer, size_t size, const sockaddr_storage& address) {
    Wait(POLLOUT, 0, "SendTo: Fake pipe descriptor is set but socket is not closed.",
         "Select error in SendTo().");
    const descriptor_use_t use(*this);
    const ssize_t result = ::sendto(use.fd, buffer, size, 0, reinterpret_cast<const sockaddr*>(&address),
                                    static_cast<socklen_t>(io::net::GetSockAddrLength(address)));
    const int error = errno;
    if (result < 0) {
        ThrowIfClosedMeanwhile();
        throw exc::runtime_exc_t("Connection aborted in SendTo()." + detail::socket_errno_suffix(error));
    }
    return static_cast<size_t>(result);
}

// ---- The RPC data stream's helpers -------------------------------------------------------------

bool CSocketIP::ReadDecrypted(byte_t* buffer, size_t n, std::streamsize& count) {
    // Without a crypter, a false result sets `count` to 0, although NonBlockingRead leaves its
    // argument alone then. An exception leaves `count` as it was.
    std::streamsize delivered = 0;
    const bool result =
        crypter_ ? crypter_->NonBlockingRead(buffer, n, delivered) : NonBlockingRead(buffer, n, delivered);
    count = delivered;
    return result;
}

bool CSocketIP::WriteRaw(const byte_t* buffer, size_t n, std::streamsize& count) {
    // Goes past the crypter even when one is set, so on an encrypted connection the bytes must
    // already come from EncryptBuffer.
    std::streamsize written = 0;
    const bool result = NonBlockingWrite(buffer, n, written);
    count = written;
    return result;
}

boost::shared_ptr<cnt::array_t<char>> CSocketIP::EncryptBuffer(const byte_t* buffer, size_t n) {
    // Without a crypter the result is a copy of the n bytes, so the caller can hand either kind to
    // WriteRaw in the same way.
    if (crypter_) {
        return crypter_->Encrypt(buffer, n);
    }
    return boost::make_shared<cnt::array_t<char>>(reinterpret_cast<const char*>(buffer),
                                                  reinterpret_cast<const char*>(buffer) + n);
}

}  // namespace api
