#include "CommonLib/streams/compatibility_check.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/version.h"

namespace {

constexpr uint16_t kMagic = 0x5AAF;
constexpr uint64_t kHelloSize = 8;

struct hello_t {
    unsigned char bytes[kHelloSize] = {};

    uint16_t u16_at(int offset) const {
        return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    uint32_t mask() const {
        return static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
               static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    }
    bool is_current() const { return u16_at(0) == kMagic; }
    SVersion version() const { return SVersion(u16_at(0), u16_at(2), u16_at(4), u16_at(6)); }

    static hello_t own() {
        hello_t hello;
        hello.bytes[0] = kMagic & 0xFF;
        hello.bytes[1] = kMagic >> 8;
        for (int i = 0; i < 4; ++i) {
            hello.bytes[4 + i] = static_cast<unsigned char>(kCompatibilityFeatures >> (8 * i));
        }
        return hello;
    }
};

// A stream device may hand over the 8 bytes in pieces; only the end of the stream (a read of 0)
// makes the hello short.
void read_hello(io::io_dev_t& device, hello_t& hello) {
    uint64_t done = 0;
    while (done < kHelloSize) {
        const uint64_t got = device.read(hello.bytes + done, kHelloSize - done);
        if (got == 0) {
            throw exc::runtime_exc_t(
                "Failed to retrieve value from the binary stream: received less bytes (%1) than expected "
                "(%2).",
                static_cast<long>(done), static_cast<unsigned long>(kHelloSize));
        }
        done += got;
    }
}

void write_hello(io::io_dev_t& device) {
    const hello_t hello = hello_t::own();
    uint64_t done = 0;
    while (done < kHelloSize) {
        const uint64_t put = device.write(hello.bytes + done, kHelloSize - done);
        if (put == 0) {
            throw exc::runtime_exc_t(
                "Failed to write value to the binary stream: written less bytes (%1) than expected (%2).",
                static_cast<long>(done), static_cast<unsigned long>(kHelloSize));
        }
        done += put;
    }
}

void write_answer(io::io_dev_redirector_t& stream, uint32_t answer) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(answer), static_cast<unsigned char>(answer >> 8),
        static_cast<unsigned char>(answer >> 16), static_cast<unsigned char>(answer >> 24)};
    io::write_exact(stream, bytes, sizeof bytes);
}

uint32_t read_answer(io::io_dev_redirector_t& stream) {
    unsigned char bytes[4] = {};
    io::read_exact(stream, bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

uint32_t CheckCompatibilityAsServer(const boost::shared_ptr<io::io_dev_t>& device) {
    try {
        hello_t client;
        read_hello(*device, client);
        write_hello(*device);
        uint32_t shared = 0;
        if (client.is_current()) {
            shared = kCompatibilityFeatures & client.mask();
            logging::general_section().message(
                "Client is supported in current mode. Server features: [%1], client features: [%2], shared "
                "features: [%3]",
                util::to_hex_0x<uint32_t>(kCompatibilityFeatures), util::to_hex_0x<uint32_t>(client.mask()),
                util::to_hex_0x<uint32_t>(shared));
        } else {
            logging::general_section().error("Client [%1] is supported in legacy mode",
                                             client.version().ToString());
        }
        io::binary_stream_tt stream(device);
        write_answer(stream, 1);
        return shared;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Compatibility check failed.", e);
    }
}

uint32_t CheckCompatibilityAsClient(const boost::shared_ptr<io::io_dev_t>& device) {
    try {
        write_hello(*device);
        hello_t server;
        read_hello(*device, server);
        uint32_t shared = 0;
        if (server.is_current()) {
            shared = kCompatibilityFeatures & server.mask();
            logging::general_section().message(
                "Server features: [%1], client features: [%2], shared features: [%3]", server.mask(),
                kCompatibilityFeatures, shared);
        } else {
            logging::general_section().error("Legacy server version: [%1]", server.version().ToString());
        }
        io::binary_stream_tt stream(device);
        if (read_answer(stream) != 0) {
            return shared;
        }
        logging::general_section().warning(
            "Server unexpectedly rejected support of current protocol version. Continuing anyway...");
        write_answer(stream, 1);
        return 0;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Compatibility check failed.", e);
    }
}
