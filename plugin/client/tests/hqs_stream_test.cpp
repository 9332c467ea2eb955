// The command stream's frames over memory, over a device that hands out one byte per read, and
// over a real TLS connection whose device returns after each record.
#include <cstring>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mem_dev.h"
#include "plugin/client/hqs_exceptions.h"
#include "plugin/client/hqs_stream.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;
using stream_mem_dev_t = io::mem_dev_tt<cnt::array_t<char>>;

boost::shared_ptr<stream_mem_dev_t> mem_with(const std::string& bytes) {
    auto dev = boost::make_shared<stream_mem_dev_t>();
    dev->write(bytes.data(), bytes.size());
    dev->seek(0);
    return dev;
}

// Hands out at most one byte per read, as a slow peer's socket may.
class trickle_dev_t : public stream_mem_dev_t {
public:
    uint64_t read(void* buffer, uint64_t size) override {
        return stream_mem_dev_t::read(buffer, size > 0 ? 1 : 0);
    }
};

TEST(HqsStream, WritesLengthPrefixedFramesAndReadsThemBack) {
    auto dev = boost::make_shared<stream_mem_dev_t>();
    plug_common::CHqsStream stream(dev);
    stream.WriteMessage("<a/>");
    stream.WriteMessage("");
    EXPECT_EQ(std::string(dev->get_buffer()->begin(), dev->get_buffer()->end()),
              std::string("\x04\x00\x00\x00<a/>\x00\x00\x00\x00", 12));
    dev->seek(0);
    EXPECT_EQ(stream.ReadMessage(), "<a/>");
    EXPECT_EQ(stream.ReadMessage(), "");
    EXPECT_TRUE(stream.ReadBinary().empty());
    EXPECT_FALSE(stream.SupportsFeature(12));
}

TEST(HqsStream, ReadsAFrameThatArrivesOneByteAtATime) {
    auto dev = boost::make_shared<trickle_dev_t>();
    const std::string frame("\x05\x00\x00\x00hello", 9);
    dev->write(frame.data(), frame.size());
    dev->seek(0);
    plug_common::CHqsStream stream(dev);
    EXPECT_EQ(stream.ReadMessage(), "hello");
}

TEST(HqsStream, RefusesBadLengthsAndStreamsThatEndEarly) {
    struct row_t {
        const char* name;
        std::string bytes;
        bool stream_exc;
        std::string message;
    };
    const row_t rows[] = {
        {"one above 1 GiB", std::string("\x01\x00\x00\x40", 4), true, "MTL command size more than 1 GB"},
        {"top bit set", std::string("\x00\x00\x00\x80", 4), true, "MTL command size more than 1 GB"},
        {"three length bytes", std::string("\x05\x00\x00", 3), false,
         "Failed to retrieve value from the binary stream: received less bytes (3) than expected (4)."},
        {"payload cut short", std::string("\x05\x00\x00\x00hel", 7), false,
         "Unable to read data from stream"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        plug_common::CHqsStream stream(mem_with(row.bytes));
        if (row.stream_exc) {
            EXPECT_EQ(what_of<plug_common::exceptions::CHqsStreamExc>([&] { stream.ReadMessage(); }),
                      row.message);
        } else {
            EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { stream.ReadMessage(); }), row.message);
        }
    }
}

TEST(HqsStream, AcceptsAFrameOfExactlyOneGibibyteAsFarAsItsBytesCome) {
    // The length is accepted; the payload that never comes ends the read at the end of stream.
    plug_common::CHqsStream stream(mem_with(std::string("\x00\x00\x00\x40xy", 6)));
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { stream.ReadMessage(); }), "Unable to read data from stream");
}

TEST(HqsStream, AReplyOfManyTlsRecordsArrivesWholeOverAPartialTlsDevice) {
    namespace ossl = crypto::openssl;
    ossl::CSslContext server_context;
    ossl::CSslContext client_context;
    server_context.SetSessionIdContext();
    test_support::UseIdentity(server_context, test_support::pki().server);
    client_context.LoadCertificatesFromFile(test_support::pki().path("ca.pem"));
    const auto pair = test_support::make_loopback_pair();
    const auto server_socket = test_support::socket_device(pair.server);
    const auto client_socket = test_support::socket_device(pair.client);
    auto accepted =
        std::async(std::launch::async, [&] { return server_context.Accept(server_socket, false, false); });
    const auto client = client_context.Connect(client_socket, true, true);  // partial reads
    const auto server = accepted.get();

    std::string reply(100 * 1024, '\0');
    for (size_t i = 0; i < reply.size(); ++i) {
        reply[i] = static_cast<char>('a' + i % 26);
    }
    plug_common::CHqsStream server_stream(server);
    plug_common::CHqsStream client_stream(client);
    auto sent = std::async(std::launch::async, [&] { server_stream.WriteMessage(reply); });
    EXPECT_EQ(client_stream.ReadMessage(), reply);
    sent.get();
}

}  // namespace
