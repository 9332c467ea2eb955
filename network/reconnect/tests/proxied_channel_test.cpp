// Two reconnectable channels over real loopback TCP through the cutting proxy: the client's
// reconnector dials the proxy again, the server's takes the next socket its listener accepts.
// Both directions carry a counter pattern at once and check it byte by byte, so a lost or repeated
// byte shows as the offset where the pattern breaks.
#include <algorithm>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "network/network_reconnect_ctx.h"
#include "network/reconnect/channel_exceptions.h"
#include "network/reconnect/packet_type.h"
#include "network/reconnect/reconnectable_io_dev.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/tcp_cut_proxy.h"
#include "tests/support/tcp_stream_dev.h"
#include "tests/support/what_of.h"

namespace {

using alglib::reconnect::reconnectable_io_dev_t;
using test_support::connection_script_t;
using test_support::cut_t;
using test_support::kClientToServer;
using test_support::kServerToClient;

// A short interval keeps the pause after each cut small, while the overall limit is 300 times as
// long, which leaves room for several cuts and refused connections in one transfer.
constexpr uint64_t kAttemptIntervalMs = 200;
constexpr uint64_t kOverallTimeoutMs = 60000;

// Byte `offset` of the stream: consecutive 32-bit counters, little-endian, starting at `seed`.
char pattern_byte(uint32_t seed, uint64_t offset) {
    // With seed 1, offsets 0 to 3 belong to counter 1 and offset 4 is the low byte of counter 2,
    // so byte 4 is 2 and byte 5 is 0. The counter would wrap only after 2^32 steps; the largest
    // transfer here, 12 MiB, uses 3145728 of them, so no counter repeats within a stream.
    const uint32_t counter = seed + static_cast<uint32_t>(offset / 4);
    return static_cast<char>((counter >> (8 * (offset % 4))) & 0xFF);
}

// Writes `size` bytes of the pattern in blocks of changing sizes.
void write_pattern(reconnectable_io_dev_t& channel, uint32_t seed, uint64_t size) {
    const uint64_t blocks[] = {1, 1000, 65536, 300000, 13, 1048576, 4339, 4340};
    std::vector<char> buffer;
    uint64_t done = 0;
    for (size_t turn = 0; done < size; ++turn) {
        // The last block is cut down to what is left. For 2 MiB, one full round gives 1423805
        // bytes and five more blocks bring it to 1790355, so the next block shrinks from 1048576
        // to 306797.
        const uint64_t block = std::min(blocks[turn % (sizeof blocks / sizeof blocks[0])], size - done);
        buffer.resize(block);
        for (uint64_t i = 0; i < block; ++i) {
            buffer[i] = pattern_byte(seed, done + i);
        }
        // ASSERT_EQ returns from the enclosing function and so needs a void one. That is why a
        // failed write shows up as a test failure and not in the text that exchange() returns.
        ASSERT_EQ(channel.write(buffer.data(), block), block);
        done += block;
    }
}

// Reads `size` bytes in blocks of changing sizes; "" when they are the pattern, else the first
// offset where it breaks.
std::string read_pattern(reconnectable_io_dev_t& channel, uint32_t seed, uint64_t size) {
    // These sizes differ from the writer's, so reads start and end in the middle of written
    // blocks.
    const uint64_t blocks[] = {7, 65536, 1, 500000, 4096};
    std::vector<char> buffer;
    uint64_t done = 0;
    for (size_t turn = 0; done < size; ++turn) {
        const uint64_t block = std::min(blocks[turn % (sizeof blocks / sizeof blocks[0])], size - done);
        buffer.resize(block);
        const uint64_t got = channel.read(buffer.data(), block);
        // The channel is expected to fill the whole block even when the connection breaks during
        // the read, so a smaller count is reported as a failure and not retried.
        if (got != block) {
            return "short read at offset " + std::to_string(done);
        }
        for (uint64_t i = 0; i < block; ++i) {
            if (buffer[i] != pattern_byte(seed, done + i)) {
                return "pattern breaks at offset " + std::to_string(done + i);
            }
        }
        done += block;
    }
    return "";
}

class ProxiedChannelTest : public ::testing::Test {
protected:
    // The order matters: the proxy needs the listener's port, and accept() needs the connection
    // that connect() opens through the proxy. The first script entry is for this connection, the
    // later ones for the reconnects that follow it.
    void start(std::vector<connection_script_t> script) {
        proxy_ = std::make_unique<test_support::tcp_cut_proxy_t>(listener_.port(), std::move(script));
        const int client_fd = proxy_->connect();
        const int server_fd = listener_.accept();
        client_ = boost::make_shared<reconnectable_io_dev_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(client_fd),
            boost::make_shared<test_support::dialing_reconnector_t>(proxy_->port()), context(), "client");
        server_ = boost::make_shared<reconnectable_io_dev_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(server_fd),
            boost::make_shared<test_support::accepting_reconnector_t>(listener_.fd(), kAttemptIntervalMs),
            context(), "server");
    }
    // Called once for each end, so the two channels share neither options nor global state, as if
    // they ran in separate processes.
    static boost::shared_ptr<io::CNetworkReconnectCtx> context() {
        auto options = boost::make_shared<io::CNetworkReconnectOptions>();
        options->Enable(kAttemptIntervalMs, kOverallTimeoutMs);
        return boost::make_shared<io::CNetworkReconnectCtx>(
            options, boost::make_shared<io::CNetworkReconnectGlobalState>());
    }
    // Both directions at once, then both sides close at the same moment. "" when all went well.
    std::string exchange(uint64_t size, const std::function<void()>& meanwhile = {}) {
        // Four threads keep both directions busy at once. If nobody read, the writers could fill
        // the buffers and stall. The seeds differ, and the client's counters stay far below
        // 900000000, so a channel that handed back its own data would be noticed.
        auto client_writes = std::async(std::launch::async, [&] { write_pattern(*client_, 1, size); });
        auto server_writes =
            std::async(std::launch::async, [&] { write_pattern(*server_, 900000000, size); });
        auto client_reads =
            std::async(std::launch::async, [&] { return read_pattern(*client_, 900000000, size); });
        auto server_reads = std::async(std::launch::async, [&] { return read_pattern(*server_, 1, size); });
        // Runs on the calling thread while the four transfers are under way. An empty function
        // tests as false and is skipped.
        if (meanwhile) {
            meanwhile();
        }
        client_writes.get();
        server_writes.get();
        std::string result;
        const std::string at_client = client_reads.get();
        const std::string at_server = server_reads.get();
        if (!at_client.empty()) {
            result += "client: " + at_client + ". ";
        }
        if (!at_server.empty()) {
            result += "server: " + at_server + ". ";
        }
        // Closing includes a stop exchange in which each end sends a request and gets the other's
        // confirmation, so the two closes have to overlap. The data has been read in full by now.
        auto server_closes = std::async(std::launch::async, [&] { server_->close(); });
        client_->close();
        server_closes.get();
        return result;
    }
    // Also called by hand between the cases of one test. Resetting an empty pointer does nothing,
    // so the framework's own call after the last case does no harm. The channels go before the
    // proxy that carries their connections.
    void TearDown() override {
        client_.reset();
        server_.reset();
        proxy_.reset();
    }

    // Declared first, so it outlives the proxy and the channels, and kept across cases: each new
    // proxy forwards to the same port.
    test_support::loopback_listener_t listener_;
    std::unique_ptr<test_support::tcp_cut_proxy_t> proxy_;
    boost::shared_ptr<reconnectable_io_dev_t> client_;
    boost::shared_ptr<reconnectable_io_dev_t> server_;
};

// A reconnected connection begins with the 20 handshake bytes of each side.
constexpr uint64_t kHandshake = test_support::kHandshakeBytes;

connection_script_t cut_at(cut_t cut) {
    connection_script_t script;
    script.cut = cut;
    return script;
}

TEST_F(ProxiedChannelTest, NothingIsLostOrRepeatedWhereverTheConnectionBreaks) {
    const connection_script_t relayed;
    connection_script_t refused;
    // A refused connection is not counted as a cut, so the case with two refusals expects one.
    refused.refuse = true;
    // Breaks one direction while the other lags by 20 ms, so the two ends are at different points
    // of their streams when the connection goes.
    connection_script_t delayed = cut_at(cut_t::at_byte(kClientToServer, 700001));
    delayed.delay_ms[kServerToClient] = 20;
    constexpr uint64_t kMiB = 1024 * 1024;
    const struct {
        const char* name;
        // One entry per connection, in order. Where a reconnect is to fail inside its handshake,
        // the cut falls within the first 20 bytes: byte 3 lies in the status (0 to 7), byte 10 in
        // the acknowledge (8 to 11) and byte 15 in the serial (12 to 19). For packet cuts the last
        // argument is 0 on a first connection and kHandshake on a later one, so the search for
        // headers starts after the handshake.
        std::vector<connection_script_t> script;
        size_t cuts;
        uint64_t size;
    } cases[] = {
        {"in a payload", {cut_at(cut_t::at_byte(kClientToServer, 1000003))}, 1, 2 * kMiB},
        {"in a data header",
         {cut_at(cut_t::in_packet_of_type(kServerToClient, alglib::reconnect::kDataPacket, 6, 0))},
         1,
         2 * kMiB},
        // The first data confirmation leaves after 48 packets, which takes about 8.5 MiB of these
        // writes; with less it would only leave in the stop exchange.
        {"in a confirmation header",
         {cut_at(cut_t::in_packet_of_type(kServerToClient, alglib::reconnect::kDataConfirmation, 6, 0))},
         1,
         12 * kMiB},
        {"between packets", {cut_at(cut_t::at_packet_boundary(kClientToServer, 500000, 0))}, 1, 2 * kMiB},
        {"in the status exchange",
         {cut_at(cut_t::at_byte(kClientToServer, 200000)), cut_at(cut_t::at_byte(kServerToClient, 3))},
         2,
         2 * kMiB},
        {"in the acknowledge",
         {cut_at(cut_t::at_byte(kServerToClient, 300000)), cut_at(cut_t::at_byte(kClientToServer, 10))},
         2,
         2 * kMiB},
        {"in the serial exchange",
         {cut_at(cut_t::at_byte(kServerToClient, 300000)), cut_at(cut_t::at_byte(kClientToServer, 15))},
         2,
         2 * kMiB},
        {"in a resent header after the handshake",
         {cut_at(cut_t::at_byte(kClientToServer, 400000)),
          cut_at(cut_t::in_packet_of_type(kClientToServer, alglib::reconnect::kDataPacket, 5, kHandshake))},
         2,
         2 * kMiB},
        {"in the stop exchange",
         {cut_at(cut_t::in_packet_of_type(kClientToServer, alglib::reconnect::kStopRequest, 5, 0))},
         1,
         2 * kMiB},
        {"after the first reconnects were refused",
         {cut_at(cut_t::at_byte(kServerToClient, 400000)), refused, refused, relayed},
         1,
         2 * kMiB},
        {"with a delayed direction", {delayed}, 1, 2 * kMiB},
    };
    for (const auto& c : cases) {
        test_support::log_capture_t capture;
        start(c.script);
        EXPECT_EQ(exchange(c.size), "") << c.name;
        // Shows that the planned cuts really happened. With too little traffic a cut point would
        // never be reached, and the intact data would prove nothing.
        EXPECT_EQ(proxy_->cuts(), c.cuts) << c.name;
        EXPECT_NE(capture.text().find("Reconnectable channel was recovered."), std::string::npos) << c.name;
        TearDown();
    }
}

TEST_F(ProxiedChannelTest, AHeldDirectionCatchesUpAfterTheOtherWentOn) {
    connection_script_t held;
    // Holds back what the client sends, confirmations as well as data, so the server has to go on
    // sending without hearing from its peer.
    held.hold[kClientToServer] = true;
    start({held});
    EXPECT_EQ(exchange(4 * 1024 * 1024,
                       [&] {
                           // Half of the 4 MiB must get through while the other direction stands
                           // still. The zero count has to be checked before release(), since bytes
                           // flow from then on.
                           ASSERT_TRUE(proxy_->wait_forwarded(kServerToClient, 2 * 1024 * 1024, 60000));
                           EXPECT_EQ(proxy_->forwarded(kClientToServer), 0u);
                           proxy_->release(kClientToServer);
                       }),
              "");
}

TEST_F(ProxiedChannelTest, FiveCutsWhileTenMebibytesGoEachWayAndThenAnOrderlyStop) {
    // Each cut hits the next connection in turn. The second and third die inside their handshakes,
    // at bytes 3 and 15, before they carry data; the fourth breaks in a packet header after its
    // handshake. The sixth connection, with no entry of its own, carries the rest and the stop
    // exchange.
    start({
        cut_at(cut_t::at_byte(kClientToServer, 3000001)),
        cut_at(cut_t::at_byte(kServerToClient, 3)),
        cut_at(cut_t::at_byte(kClientToServer, 15)),
        cut_at(cut_t::in_packet_of_type(kServerToClient, alglib::reconnect::kDataPacket, 5, kHandshake)),
        cut_at(cut_t::at_packet_boundary(kClientToServer, 2000000, kHandshake)),
    });
    test_support::log_capture_t capture;
    EXPECT_EQ(exchange(10 * 1024 * 1024), "");
    EXPECT_EQ(proxy_->cuts(), 5u);

    const std::string log = capture.text();
    // The names are those given to the channels in start(). Each end must log its own request, the
    // peer's request and the confirmation, so the stop is checked from both sides.
    for (const std::string& name : {std::string("client"), std::string("server")}) {
        for (const std::string& line :
             {"Reconnectable stop request was sent on " + name + ".",
              "Reconnectable protocol stop request was received on " + name + ".",
              "Reconnectable protocol stop request confirmation was received on " + name + ".",
              "Receiver: finishing on " + name + "."}) {
            EXPECT_NE(log.find(line), std::string::npos) << line;
        }
    }
    EXPECT_NE(log.find("Reconnectable channel was recovered."), std::string::npos);
    char byte = 0;
    // A read after the close must throw the device's own error, not wait for data or open another
    // reconnect.
    EXPECT_EQ(test_support::what_of([&] { client_->read(&byte, 1); }),
              "Reconnectable protocol device was closed.");
    EXPECT_EQ(test_support::what_of([&] { server_->read(&byte, 1); }),
              "Reconnectable protocol device was closed.");
}

}  // namespace
