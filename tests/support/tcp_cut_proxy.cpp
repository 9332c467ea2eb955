/*
 * Forwards TCP connections on loopback to a target port and breaks them at scripted positions in
 * the stream. The acceptor thread pairs each client it does not refuse with a new connection to
 * the target and starts one relay thread per direction. A relay reads a chunk, asks find_cut how
 * much of it may pass, sends that part and, at the cut, shuts down both sockets. The proxy's
 * mutex_ guards the connection list, the totals and the release flags, with changed_ waking those
 * who wait on them; each connection's own mutex guards its positions and framing.
 */
#include "tests/support/tcp_cut_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace test_support {

namespace {

// Reads errno itself, so nothing that may change it can come between the failed call and this one.
[[noreturn]] void fail_errno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Without this, small chunks could be held back to be joined with later ones, which would blur the
// scripted delays. A failure is ignored because it affects timing only.
void set_no_delay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail_errno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // close may overwrite errno, and the message must tell why connect failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fail_errno("connect to loopback port " + std::to_string(port));
    }
    set_no_delay(fd);
    return fd;
}

// Repeats until partial sends add up to the whole chunk. A size of 0 succeeds without a send, as
// happens when a cut falls at the start of a chunk.
bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole test process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

tcp_cut_proxy_t::tcp_cut_proxy_t(int target_port, std::vector<connection_script_t> script)
    : target_port_(target_port), script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        fail_errno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still 0, so the system picks a free one, and getsockname writes it back into the
    // address.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int saved = errno;
        ::close(listen_fd_);
        errno = saved;
        fail_errno("proxy listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // Started last: the thread uses the listening socket, and an exception thrown above leaves no
    // running thread behind.
    acceptor_ = std::thread([this] { accept_loop(); });
}

tcp_cut_proxy_t::~tcp_cut_proxy_t() {
    stop();
}

// The caller owns the returned descriptor and has to close it.
int tcp_cut_proxy_t::connect() const {
    return connect_loopback(port_);
}

void tcp_cut_proxy_t::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopping_.exchange(true)) {
        return;
    }
    // Joined before the listening socket is closed, so the descriptor is never polled after its
    // number is free for reuse.
    acceptor_.join();
    ::close(listen_fd_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Shutdown wakes relays blocked in recv but keeps the descriptors valid until their
        // threads are joined; closing here could hand a number to another file while a relay still
        // uses it.
        for (auto& connection : connections_) {
            ::shutdown(connection->client_fd, SHUT_RDWR);
            ::shutdown(connection->server_fd, SHUT_RDWR);
        }
        // Wakes relays that are still held. stopping_ was set before this lock was taken, so a
        // relay either sees it in its check or is already waiting for this notification.
        changed_.notify_all();
    }
    // The relays end now; nothing adds connections any more.
    for (auto& connection : connections_) {
        for (auto& thread : connection->threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        ::close(connection->client_fd);
        ::close(connection->server_fd);
    }
}

void tcp_cut_proxy_t::accept_loop() {
    while (!stopping_) {
        pollfd ready{listen_fd_, POLLIN, 0};
        // The 50 ms limit is what lets the loop notice stopping_ when no client arrives.
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        set_no_delay(client);
        std::unique_lock<std::mutex> lock(mutex_);
        // Counted before the script is applied, so refused clients and those whose target cannot
        // be reached use up a script entry too. With two entries, the third connection has index 2
        // and gets a default script.
        const size_t index = accepted_++;
        const connection_script_t script = index < script_.size() ? script_[index] : connection_script_t();
        changed_.notify_all();
        if (script.refuse) {
            lock.unlock();
            ::close(client);
            continue;
        }
        // Connecting to the target may take time, and relays and waiting tests need the mutex
        // meanwhile.
        lock.unlock();
        int server = -1;
        try {
            server = connect_loopback(target_port_);
        } catch (const std::exception&) {
            ::close(client);
            continue;
        }
        auto connection = std::make_unique<connection_t>();
        connection->client_fd = client;
        connection->server_fd = server;
        connection->script = script;
        // A byte cut is known from the start. The packet kinds leave cut_at empty until find_cut
        // has read far enough.
        if (script.cut && script.cut->kind == cut_t::kind_t::kByte) {
            connection->cut_at = script.cut->offset;
        }
        if (script.cut) {
            // Bytes before this position are not parsed as packets.
            connection->framing.next_start = script.cut->framing_start;
        }
        // The reference stays valid after the move and while the list grows, because the list
        // holds pointers and not the connections themselves.
        connection_t& added = *connection;
        lock.lock();
        connections_.push_back(std::move(connection));
        lock.unlock();
        added.threads[kClientToServer] = std::thread([this, &added] { relay(added, kClientToServer); });
        added.threads[kServerToClient] = std::thread([this, &added] { relay(added, kServerToClient); });
    }
}

// Looks for the cut in a chunk that starts at the direction's current position, and returns it as
// a position in the whole stream, not in the chunk. The caller must hold the connection's mutex,
// since framing and cut_at change here.
std::optional<uint64_t> tcp_cut_proxy_t::find_cut(connection_t& connection, direction_t direction,
                                                  const char* data, size_t size) {
    const std::optional<cut_t>& cut = connection.script.cut;
    if (!cut || cut->direction != direction) {
        return std::nullopt;
    }
    const uint64_t begin = connection.position[direction];
    const uint64_t end = begin + size;
    if (cut->kind != cut_t::kind_t::kByte && !connection.cut_at) {
        framing_t& framing = connection.framing;
        // Skips payload that reaches into this chunk, or bytes before the framing starts. When a
        // header was left half read, next_start still lies at its beginning, so reading goes on at
        // begin.
        uint64_t at = std::max(begin, framing.next_start);
        while (at < end && !connection.cut_at) {
            if (framing.header_bytes == 0) {
                if (at != framing.next_start) {
                    break;
                }
                // Takes the first packet start at or after the offset: with packets at 0, 40 and
                // 100 and an offset of 50, the cut is at 100.
                if (cut->kind == cut_t::kind_t::kPacketBoundary && at >= cut->offset) {
                    connection.cut_at = at;
                    break;
                }
                framing.header_start = at;
            }
            // Gathered byte by byte in the connection, because a header may be split over two
            // chunks.
            framing.header[framing.header_bytes++] = static_cast<unsigned char>(data[at - begin]);
            ++at;
            if (framing.header_bytes == sizeof framing.header) {
                uint32_t payload = 0;
                for (int i = 0; i < 4; ++i) {
                    // The length follows the type byte, lowest byte first: 0x10 0x01 0x00 0x00 is
                    // 16 + 256 = 272 bytes of payload.
                    payload |= static_cast<uint32_t>(framing.header[1 + i]) << (8 * i);
                }
                framing.next_start = framing.header_start + sizeof framing.header + payload;
                framing.header_bytes = 0;
                // The type byte is compared as a signed value, so 0xFF matches a type of -1. The
                // offset counts from the start of the header: a packet at 200 with offset 3 gives
                // 203.
                if (cut->kind == cut_t::kind_t::kInPacketOfType &&
                    static_cast<int>(static_cast<signed char>(framing.header[0])) == cut->type) {
                    connection.cut_at = framing.header_start + cut->offset;
                }
                // Jumps over the payload, but not beyond this chunk; next_start remembers where to
                // resume.
                at = std::max(at, std::min(framing.next_start, end));
            }
        }
        // A packet boundary right at the end of this chunk is found with the next one; one at
        // its start when nothing more arrives would be missed, which a cut script never needs.
        if (cut->kind == cut_t::kind_t::kPacketBoundary && !connection.cut_at && framing.header_bytes == 0 &&
            framing.next_start == end && end >= cut->offset) {
            connection.cut_at = end;
        }
    }
    // The end is included, so a cut at 150 in a chunk from 100 to 150 lets all 50 bytes through
    // and cuts at once, without waiting for another byte.
    if (connection.cut_at && *connection.cut_at >= begin && *connection.cut_at <= end) {
        return connection.cut_at;
    }
    return std::nullopt;
}

void tcp_cut_proxy_t::cut(connection_t& connection) {
    ::shutdown(connection.client_fd, SHUT_RDWR);
    ::shutdown(connection.server_fd, SHUT_RDWR);
    // Counted after the shutdown, so a test woken by wait_cuts finds both sockets already shut
    // down.
    std::lock_guard<std::mutex> lock(mutex_);
    ++cuts_;
    changed_.notify_all();
}

void tcp_cut_proxy_t::relay(connection_t& connection, direction_t direction) {
    const int from = direction == kClientToServer ? connection.client_fd : connection.server_fd;
    const int to = direction == kClientToServer ? connection.server_fd : connection.client_fd;
    std::vector<char> buffer(65536);
    for (;;) {
        // Checked before each read, so a held direction leaves its data in the socket. Stopping
        // also ends the wait, or the join in stop() would hang.
        if (connection.script.hold[direction]) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return released_[direction] || stopping_; });
        }
        const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // Applies once per chunk read, whatever its size, and outside the locks so that the other
        // direction keeps running.
        if (connection.script.delay_ms[direction] > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(connection.script.delay_ms[direction]));
        }
        size_t size = static_cast<size_t>(got);
        bool cut_now = false;
        {
            std::lock_guard<std::mutex> lock(connection.mutex);
            // The other direction has made the cut meanwhile, so what was just read is dropped.
            if (connection.cut_done) {
                break;
            }
            const std::optional<uint64_t> at = find_cut(connection, direction, buffer.data(), size);
            if (at) {
                // At position 100 with a cut at 130, a chunk of 50 bytes is shortened to 30.
                size = static_cast<size_t>(*at - connection.position[direction]);
                cut_now = true;
                connection.cut_done = true;
            }
            connection.position[direction] += size;
        }
        // Sent without a lock, since a full socket may block here and the other relay needs the
        // connection's mutex. The cut below comes afterwards, so the bytes before it go out first.
        const bool sent = send_all(to, buffer.data(), size);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            forwarded_[direction] += size;
            changed_.notify_all();
        }
        if (cut_now) {
            cut(connection);
            break;
        }
        if (!sent) {
            // The receiving side is gone; what it would have sent back still goes on in the
            // other direction.
            ::shutdown(from, SHUT_RD);
            break;
        }
    }
    // Passes the end on behind the bytes already forwarded, as a FIN would.
    ::shutdown(to, SHUT_WR);
    std::lock_guard<std::mutex> lock(connection.mutex);
    // Whichever relay ends second shuts down the rest. The descriptors stay open until stop(),
    // which closes them after joining both threads.
    if (++connection.relays_ended == 2) {
        ::shutdown(connection.client_fd, SHUT_RDWR);
        ::shutdown(connection.server_fd, SHUT_RDWR);
    }
}

// Applies to all connections, present and later, and is never taken back.
void tcp_cut_proxy_t::release(direction_t direction) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_[direction] = true;
    changed_.notify_all();
}

uint64_t tcp_cut_proxy_t::forwarded(direction_t direction) {
    std::lock_guard<std::mutex> lock(mutex_);
    return forwarded_[direction];
}

// The total runs over all connections since the start, so a count already reached returns true at
// once; false means that the time ran out.
bool tcp_cut_proxy_t::wait_forwarded(direction_t direction, uint64_t bytes, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return forwarded_[direction] >= bytes; });
}

size_t tcp_cut_proxy_t::connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

size_t tcp_cut_proxy_t::cuts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cuts_;
}

// Counts scripted cuts only; a refused client or a normal end does not add to it.
bool tcp_cut_proxy_t::wait_cuts(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return cuts_ >= count; });
}

bool tcp_cut_proxy_t::wait_connections(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return accepted_ >= count; });
}

}  // namespace test_support
