#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "mtl/server/mtl_session_factory.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/what_of.h"

namespace {

// A storage without a server certificate, as on a service started before one was installed.
class empty_storage_t : public mtl::server::IMtlCertStorage {
public:
    bool ReloadServerCertificate() override { return false; }
    bool HasServerCertificate() override { return false; }
    void ReloadClientCertificates() override {}
    boost::shared_ptr<crypto::openssl::CSslContext> CreateSslContext(bool) override { return nullptr; }
    boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(const std::string&) override {
        return nullptr;
    }
    boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() override { return nullptr; }
};

class refusing_pairing_t : public mtl::server::IMtlPairingManager {
public:
    void RegisterTokenClient(const std::string&, const std::string&, const std::string&) override {}
    int32_t VerifyConnectionToken(const std::string&) override { return kTokenRefused; }
};

boost::shared_ptr<mtl::server::CMtlSessionFactory> make_factory() {
    return boost::make_shared<mtl::server::CMtlSessionFactory>(
        boost::make_shared<empty_storage_t>(), boost::make_shared<refusing_pairing_t>(),
        mtl::server::CMtlSessionFactory::command_sets_t());
}

TEST(MtlSessionFactory, ClaimsOnlyTheMtlSessionType) {
    const auto factory = make_factory();
    const unsigned char wire[16] = {0x73, 0x5E, 0x9E, 0x31, 0x33, 0x09, 0xA4, 0x41,
                                    0xAB, 0x94, 0x52, 0x4B, 0x84, 0x8D, 0xD9, 0x86};
    const guid::guid_t mtl_type = guid::guid_t::FromBytes(wire, sizeof wire);
    EXPECT_TRUE(factory->IsRawSocketSessionType(mtl_type));
    EXPECT_FALSE(factory->IsRawSocketSessionType(guid::guid_t()));
    EXPECT_FALSE(factory->IsThrottledSessionType(mtl_type));
    EXPECT_FALSE(factory->IsLocalSessionType(mtl_type));
    EXPECT_FALSE(factory->CreateStreamSession(boost::shared_ptr<kavorrpc::CDataStream>(), mtl_type));
    EXPECT_EQ(test_support::what_of(
                  [&] { factory->CreateLocalSession(boost::shared_ptr<io::io_dev_t>(), mtl_type, "{id}"); }),
              "Unexpected local sessiontype.");
}

TEST(MtlSessionFactory, RefusesEachTagItCannotServeAfterTheAcknowledge) {
    struct row_t {
        const char* tag;
        const char* error;
    };
    const row_t rows[] = {
        {"NTLM",
         "NTLM authentication is not supported.\n--tr:Failed to accept NTLM client\n"
         "--tr:Failed to accept MTL session"},
        {"CERT",
         "Server certificate has not been provided. SSL authentication is not allowed.\n"
         "--tr:Failed to accept SSl connection\n--tr:Failed to accept MTL session"},
        {"TOKN",
         "Server certificate was not provided. Authentication by connection token is not allowed.\n"
         "--tr:Failed to accept connection by token\n--tr:Failed to accept MTL session"},
        {"JWT ",
         "Server certificate was not provided. Authentication by connection token is not allowed.\n"
         "--tr:Failed to accept connection by token\n--tr:Failed to accept MTL session"},
    };
    const auto factory = make_factory();
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.tag);
        const auto pair = test_support::make_loopback_pair();
        auto client = test_support::socket_device(pair.client);
        io::binary_stream_tt stream(client);
        io::write_exact(stream, row.tag, 4);
        EXPECT_EQ(test_support::what_of([&] {
                      factory->CreateRawSocketSession(test_support::socket_device(pair.server),
                                                      mtl::server::CMtlSessionFactory::SessionType(), "",
                                                      false);
                  }),
                  row.error);
        unsigned char ack[4] = {0, 0, 0, 0};
        io::read_exact(stream, ack, 4);
        EXPECT_EQ(std::vector<unsigned char>(ack, ack + 4),
                  (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

TEST(MtlSessionFactory, ACutTagIsAReceiveFailure) {
    const auto pair = test_support::make_loopback_pair();
    {
        auto client = test_support::socket_device(pair.client);
        io::binary_stream_tt stream(client);
        io::write_exact(stream, "CE", 2);
    }  // closed
    EXPECT_EQ(test_support::what_of([&] {
                  make_factory()->CreateRawSocketSession(test_support::socket_device(pair.server),
                                                         mtl::server::CMtlSessionFactory::SessionType(), "",
                                                         false);
              }),
              "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4).\n"
              "--tr:Failed to receive authentication type\n--tr:Failed to accept MTL session");
}

}  // namespace
