// test_support::tcp_cut_proxy_t: a TCP proxy on the loopback interface that relays each accepted
// connection to a target port and breaks connections as a script says, so that tests can show
// what a protocol does when its connection fails at a chosen byte:
//
//   test_support::tcp_cut_proxy_t proxy(server_port, {
//       {},                                                        // connection 0: relayed
//       {.cut = test_support::cut_t::at_byte(kClientToServer, 100000)},   // 1: cut at a byte
//       {.refuse = true},                                          // 2: accepted and closed
//   });
//   int fd = proxy.connect();                  // a client connection through the proxy
//   proxy.wait_cuts(1, 10000);
//
// Connection i (in accept order) follows script[i]; later ones are relayed as they are. A cut
// forwards the bytes of its direction up to the cut position, then shuts both sockets of the
// connection down in both directions, so both ends see it end. Framing-aware cuts read the stream
// as 13-byte headers (type byte, u32 little-endian payload size, u64 serial) and payloads from a
// given byte on. A held direction forwards nothing until release; a delayed one waits before each
// chunk it forwards. Otherwise a connection ends as a direct one would: the end of one side's
// output reaches the other side after everything before it, and once both directions have ended
// both sockets are shut down.
//
// Thread-safety: any thread may call any operation. Failures to set up throw std::runtime_error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace test_support {

enum direction_t : int { kClientToServer = 0, kServerToClient = 1 };

struct cut_t {
    enum class kind_t { kByte, kPacketBoundary, kInPacketOfType };

    direction_t direction = kClientToServer;
    kind_t kind = kind_t::kByte;
    // kByte: the number of bytes forwarded before the cut. kPacketBoundary: the cut falls on the
    // first packet boundary at or after it. kInPacketOfType: bytes into the first packet of `type`.
    uint64_t offset = 0;
    // Where the packets start in this direction of the connection (framing-aware kinds).
    uint64_t framing_start = 0;
    int type = -1;

    static cut_t at_byte(direction_t direction, uint64_t offset) {
        cut_t cut;
        cut.direction = direction;
        cut.offset = offset;
        return cut;
    }
    static cut_t at_packet_boundary(direction_t direction, uint64_t offset, uint64_t framing_start) {
        cut_t cut = at_byte(direction, offset);
        cut.kind = kind_t::kPacketBoundary;
        cut.framing_start = framing_start;
        return cut;
    }
    static cut_t in_packet_of_type(direction_t direction, int type, uint64_t offset, uint64_t framing_start) {
        cut_t cut = at_byte(direction, offset);
        cut.kind = kind_t::kInPacketOfType;
        cut.type = type;
        cut.framing_start = framing_start;
        return cut;
    }
};

struct connection_script_t {
    // Accept and close at once, never connecting to the target.
    bool refuse = false;
    std::optional<cut_t> cut;
    // Milliseconds each forwarded chunk of a direction waits first.
    uint32_t delay_ms[2] = {0, 0};
    // Forward nothing in a direction until release(direction).
    bool hold[2] = {false, false};
};

class tcp_cut_proxy_t {
public:
    tcp_cut_proxy_t(int target_port, std::vector<connection_script_t> script);
    // stop().
    ~tcp_cut_proxy_t();
    tcp_cut_proxy_t(const tcp_cut_proxy_t&) = delete;
    tcp_cut_proxy_t& operator=(const tcp_cut_proxy_t&) = delete;

    int port() const { return port_; }
    // A new client connection to the proxy (TCP_NODELAY); the caller owns the descriptor.
    int connect() const;

    // Lets held directions of every connection go on.
    void release(direction_t direction);
    // Bytes forwarded in `direction` over all connections.
    uint64_t forwarded(direction_t direction);
    bool wait_forwarded(direction_t direction, uint64_t bytes, int timeout_ms);
    // Connections accepted (refused ones included) and cuts made so far.
    size_t connections();
    size_t cuts();
    bool wait_cuts(size_t count, int timeout_ms);
    bool wait_connections(size_t count, int timeout_ms);

    // Ends every connection and joins every thread.
    void stop();

private:
    struct framing_t {
        uint64_t next_start = 0;
        unsigned char header[13] = {};
        size_t header_bytes = 0;
        uint64_t header_start = 0;
    };
    struct connection_t {
        int client_fd = -1;
        int server_fd = -1;
        connection_script_t script;
        std::mutex mutex;
        bool cut_done = false;
        int relays_ended = 0;
        uint64_t position[2] = {0, 0};
        std::optional<uint64_t> cut_at;  // in the cut's direction
        framing_t framing;
        int ended = 0;
        std::thread threads[2];
    };

    void accept_loop();
    void relay(connection_t& connection, direction_t direction);
    // The absolute position of the cut when it falls within this chunk.
    std::optional<uint64_t> find_cut(connection_t& connection, direction_t direction, const char* data,
                                     size_t size);
    void cut(connection_t& connection);

    const int target_port_;
    const std::vector<connection_script_t> script_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<std::unique_ptr<connection_t>> connections_;  // guarded by mutex_
    size_t accepted_ = 0;
    size_t cuts_ = 0;
    uint64_t forwarded_[2] = {0, 0};
    bool released_[2] = {false, false};
};

}  // namespace test_support
