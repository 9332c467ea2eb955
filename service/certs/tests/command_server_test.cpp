// The command server's path end to end on loopback TCP: the session factory over the real
// certificate store in a temporary folder, the service's invoke dispatcher, and a client of
// real OpenSSL with certificates made at test time.
#include <sys/stat.h>

#include <csignal>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/text/build_identity.h"
#include "CommonLib/text/date_time.h"
#include "NetLib/netlib/jwt_token.h"
#include "mtl/invoke_input_args_builder.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "mtl/server/mtl_session_factory.h"
#include "mtl/transport_command_set.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "service/certs/cert_storage.h"
#include "service/certs/mtl_cert_storage.h"
#include "service/certs/pairing_manager.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

using test_support::TestIdentity;

// The SHA-1 thumbprint text, computed from the PEM form. The tests use it both as the fingerprint
// a client sends and as the value the server is expected to report, so the two sides are compared
// in one format.
std::string thumbprint_of(const TestIdentity& identity) {
    return crypto::openssl::CX509::CreateFromPem(identity.cert.Pem())->GetSha1Thumbprint();
}

// Builds the value from four little-endian bytes, independent of the host's byte order: 0C 00 00
// 00 gives 12, FF FF FF FF gives -1. Each byte is widened to uint32_t before its shift, because
// shifting a promoted int by 24 could run into the sign bit.
int32_t read_int32(io::binary_stream_tt& stream) {
    unsigned char bytes[4];
    io::read_exact(stream, bytes, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

// i32 code, u32 length, text: the token reply and the negative acknowledge alike.
std::pair<int32_t, std::string> read_reply(io::binary_stream_tt& stream) {
    const int32_t code = read_int32(stream);
    const int32_t length = read_int32(stream);
    std::string text(static_cast<size_t>(length), '\0');
    io::read_exact(stream, &text[0], text.size());
    return {code, text};
}

// The service's pairing manager unless a test scripts the codes of VerifyConnectionToken; it
// records the clients it is asked to register.
class scripted_pairing_t : public lin::IPairingManager {
public:
    void Initialize() override {}
    void RegisterTokenClient(const std::string& token, const std::string& display_name,
                             const std::string& certificate_pem) override {
        registered.push_back(token + "|" + display_name + "|" + certificate_pem);
    }
    lin::SPairingState GetPairingState() override { return lin::SPairingState(); }
    // Takes the scripted codes from the front, one per call, and falls back to the dummy manager
    // when none are left. The token is recorded before that choice, so tokens holds the refused
    // ones too. Nothing here locks: a test fills codes before it sends a token and reads the
    // records after server_error() has joined the server's thread.
    int32_t VerifyConnectionToken(const std::string& token) override {
        tokens.push_back(token);
        if (codes.empty()) {
            return dummy_.VerifyConnectionToken(token);
        }
        const int32_t code = codes.front();
        codes.erase(codes.begin());
        return code;
    }
    void Reset() override {}

    std::vector<int32_t> codes;
    std::vector<std::string> tokens;
    std::vector<std::string> registered;

private:
    CDummyPairingManager dummy_;
};

// Gives each test one loopback connection and one server thread that serves a single session on
// it. A test plays the client: it sends a tag in clear, starts TLS over the same socket, exchanges
// commands, and last calls server_error() to learn how the server's side ended.
class CommandServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A client writing to a connection the server refused must see an error, not die.
        ::signal(SIGPIPE, SIG_IGN);
        // The identities are made once and shared by all tests of the suite. They differ in their
        // role: server_ and client_ are written to the store's folder for each test, while
        // stranger_ never is, which is what makes it untrusted.
        server_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
        client_ = new TestIdentity(
            TestIdentity::SelfSigned(test_support::CertSpec(), test_support::TestKey::Rsa()));
        stranger_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete client_;
        delete stranger_;
    }

    void SetUp() override {
        // The server's pair lies at the root of the folder and the trusted client's certificate
        // under client/. All three files are written before the store is created over the folder.
        server_->cert.WritePem(folder_.path() + "/cert.pem");
        server_->key.WritePrivatePem(folder_.path() + "/key.pem");
        ::mkdir((folder_.path() + "/client").c_str(), 0755);
        client_->cert.WritePem(folder_.path() + "/client/cert_client.pem");
        store_ = boost::make_shared<CCertStorage>(folder_.path());
        auto verifier = boost::make_shared<CStorageFingerprintVerifier>(store_);
        dispatcher_ = boost::make_shared<mtl::CServiceMtlInvokeDispatcher>();
        // The handler runs on the server's thread and keeps the fingerprint the dispatcher hands
        // it, so a test can check which client the session was tied to. It captures the fixture,
        // which is one reason the thread must be joined before the fixture goes away.
        dispatcher_->RegisterMethod(
            L"CreateShare", [this](const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
                const std::string fingerprint = in.GetMultibyte("ConnectedClientFingerprint");
                std::lock_guard<std::mutex> lock(mutex_);
                seen_fingerprint_ = fingerprint;
                out.SetBool("succeeded", true);
            });
        // One list serves both the JWT and the certificate sessions. The last argument of the
        // factory stands in for sleeping: it notes the requested delay in waits_ and returns at
        // once, so a refusal that asks for 2000 ms does not slow the test.
        const std::vector<mtl::IMTLCommandSet::ptr_t> sets{
            boost::make_shared<mtl::CMtlCommandSet>(dispatcher_)};
        factory_ = boost::make_shared<mtl::server::CMtlSessionFactory>(
            boost::make_shared<mtl::server::CMtlCertStorage>(store_, verifier),
            boost::make_shared<mtl::server::CMtlPairingManager>(pairing_), sets, sets,
            [this](int32_t ms) { waits_.push_back(ms); });
        const auto pair = test_support::make_loopback_pair();
        client_raw_ = test_support::socket_device(pair.client);
        // Started last, since the thread uses factory_ and everything behind it. Authentication
        // and the session's commands run inside one try block, because an exception leaving a
        // thread function would terminate the process. Its text is kept for server_error()
        // instead.
        server_thread_ = std::thread([this, server_end = test_support::socket_device(pair.server)] {
            try {
                auto session = factory_->CreateRawSocketSession(
                    server_end, mtl::server::CMtlSessionFactory::SessionType(), "127.0.0.1", false);
                session->Run();
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex_);
                server_error_ = e.what();
            }
        });
    }

    void TearDown() override {
        client_tls_.reset();
        client_raw_.reset();  // a server still waiting for the client sees the end
        // A test that called server_error() has already joined the thread, and joining twice
        // throws. A thread left joinable would terminate the process when the fixture is
        // destroyed.
        if (server_thread_.joinable()) {
            server_thread_.join();
        }
    }

    // What the handler on the server's thread saw: the answer on the socket orders it before
    // the client's read, but not in a way the race detector sees, hence the mutex.
    std::string seen_fingerprint() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_fingerprint_;
    }

    // Waits for the server's thread to end, then returns the text of the exception that ended it,
    // or an empty string after a normal end. Call it only once the client has finished or been
    // refused; while the server still waits for input the join does not return. After it, data
    // written by that thread without a lock, such as waits_, can be read.
    std::string server_error() {
        if (server_thread_.joinable()) {
            server_thread_.join();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return server_error_;
    }

    // The tag is exactly four bytes, hence the trailing space in "JWT ". The server answers -1 in
    // clear before any TLS, and does so even for a tag it goes on to reject. That answer must be
    // read here, or it would be taken for the start of the TLS handshake.
    void send_tag(const char* tag) {
        io::binary_stream_tt raw(client_raw_);
        io::write_exact(raw, tag, 4);
        EXPECT_EQ(read_int32(raw), -1);
    }

    // Runs the client's handshake over the raw socket, with no client certificate when identity is
    // null, as the token and JWT tests need. The context is kept in a member so that it lives
    // beyond this call. Afterwards the session's bytes must go through client_tls_, not
    // client_raw_.
    void connect_tls(const TestIdentity* identity) {
        auto context = boost::make_shared<crypto::openssl::CSslContext>();
        if (identity != nullptr) {
            context->UseCertificate(identity->cert.Get());
            context->UsePrivateKey(identity->key.Get());
        }
        context->SetVerifier(boost::make_shared<crypto::openssl::CCertCrawler>());
        client_context_ = context;
        client_tls_ = context->Connect(client_raw_, false, false);
    }

    // With TLS 1.3 the client's handshake ends before the server has checked the client's
    // certificate: a refusal shows at the client's first exchange at the latest.
    void expect_refused(const TestIdentity& identity) {
        // Two outcomes pass: connect_tls throws and the catch below swallows it, or the handshake
        // seems to succeed and the first command throws. If the command is answered,
        // EXPECT_ANY_THROW reports a failure.
        try {
            connect_tls(&identity);
            stream_ = boost::make_shared<mtl::utility::CMtlToBinaryAdapterStream>(client_tls_);
            EXPECT_ANY_THROW(rpc("DoRpc", "GetVersion"));
        } catch (const std::exception&) {
        }
    }

    // The order is the protocol's: tag, acknowledge, fingerprint in clear, and only then TLS with
    // the certificate that the fingerprint names. Tests that need a wrong or altered fingerprint
    // repeat these steps by hand.
    void open_certificate_session(const TestIdentity& identity) {
        send_tag("CERT");
        io::binary_stream_tt raw(client_raw_);
        io::write_utf16_string(raw, thumbprint_of(identity));
        connect_tls(&identity);
        stream_ = boost::make_shared<mtl::utility::CMtlToBinaryAdapterStream>(client_tls_);
    }

    // Writes one command and blocks until its one result has been read, so calls never overlap on
    // the stream. stream_ must have been set after the TLS handshake. A new default feature set is
    // used for each call, so a Handshake command changes nothing in how later calls are encoded
    // here.
    mtl::CMTLCommandResult::ptr_t call(const std::string& class_name, const std::string& method,
                                       const mtl::CMTLCommandArgs::ptr_t& args) {
        const auto features = mtl::CMtlFeatureSet::CreateDefault();
        mtl::CMTLCommand(class_name, method, args).Write(*features, *stream_);
        return mtl::CMTLCommandResult::Create(*features, *stream_);
    }

    // Two names are in play: method is the command of the Transport class, such as DoRpc, and
    // rpc_method is the name that the invoke dispatcher looks up.
    mtl::CMTLCommandResult::ptr_t rpc(const std::string& method, const std::string& rpc_method,
                                      const std::wstring& rpc_args = L"<InputArguments />") {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("rpcMethod", rpc_method);
        args->SetWString("rpcArgs", rpc_args);
        return call("Transport", method, args);
    }

    // Ends the session in the orderly way. Tests that expect an empty server_error() call this
    // first, so that the server's Run returns instead of failing on a closed connection.
    void finish() { EXPECT_FALSE(call("!", "FinishSession", mtl::CMTLCommandArgs::Create())->IsFailed()); }

    static TestIdentity* server_;
    static TestIdentity* client_;
    static TestIdentity* stranger_;
    test_support::temp_folder_t folder_{"command_server"};
    boost::shared_ptr<CCertStorage> store_;
    boost::shared_ptr<mtl::CServiceMtlInvokeDispatcher> dispatcher_;
    boost::shared_ptr<mtl::server::CMtlSessionFactory> factory_;
    boost::shared_ptr<scripted_pairing_t> pairing_ = boost::make_shared<scripted_pairing_t>();
    // Filled on the server's thread without a lock, so read it only after server_error() has
    // joined that thread.
    std::vector<int32_t> waits_;
    boost::shared_ptr<io::io_dev_t> client_raw_;
    boost::shared_ptr<crypto::openssl::CSslContext> client_context_;
    boost::shared_ptr<io::io_dev_t> client_tls_;
    boost::shared_ptr<mtl::utility::CMtlToBinaryAdapterStream> stream_;
    std::thread server_thread_;
    std::mutex mutex_;
    std::string server_error_;      // guarded by mutex_
    std::string seen_fingerprint_;  // guarded by mutex_
};

TestIdentity* CommandServerTest::server_ = nullptr;
TestIdentity* CommandServerTest::client_ = nullptr;
TestIdentity* CommandServerTest::stranger_ = nullptr;

TEST_F(CommandServerTest, TrustedCertificateClientRunsASessionToItsNormalEnd) {
    open_certificate_session(*client_);
    // The session accepts this command but does not depend on it: the other tests send their first
    // rpc without a handshake.
    auto handshake = mtl::CMTLCommandArgs::Create();
    handshake->SetStringArray("SupportedFeatures", std::vector<std::string>{"Serialization.Escape95U3A"});
    EXPECT_FALSE(call("!", "Handshake", handshake)->IsFailed());

    const auto version = rpc("DoRpc", "GetVersion");
    ASSERT_FALSE(version->IsFailed()) << version->GetException();
    EXPECT_EQ(version->GetArgs()->GetString("rpcResult"),
              "<OutputArguments><version value=\"" + util::get_product_version() + "\" /></OutputArguments>");
    finish();
    EXPECT_EQ(server_error(), "");
}

TEST_F(CommandServerTest, TransportCommandsAnswerAsTheirRulesSay) {
    open_certificate_session(*client_);
    // Command names are matched with regard to case, so "dorpc" is unknown, while CREATESHARE
    // further down still reaches the method registered as CreateShare. A failed command is only an
    // answer: the same session goes on to serve the next ones.
    const auto lower = rpc("dorpc", "GetVersion");
    EXPECT_TRUE(lower->IsFailed());
    EXPECT_NE(lower->GetException().find("Unknown or unsupported command: 'dorpc'."), std::string::npos);
    EXPECT_NE(lower->GetException().find("Failed to invoke rpc command"), std::string::npos);

    const auto privileged = rpc("DoPrivilegedRpc", "GetVersion");
    EXPECT_TRUE(privileged->IsFailed());
    EXPECT_NE(privileged->GetException().find("Privileged commands are not allowed for this connection"),
              std::string::npos);

    // A method the dispatcher does not know is no failure at this level. The command succeeds and
    // carries an empty output element.
    const auto unknown = rpc("DoRpc", "NoSuchMethod");
    ASSERT_FALSE(unknown->IsFailed());
    EXPECT_EQ(unknown->GetArgs()->GetString("rpcResult"), "<OutputArguments />");

    // The client passes a fingerprint of its own under the name the handler reads. The handler
    // must see the thumbprint of the certificate the session was opened with, not "FORGED".
    wrap::CInvokeInputArgsBuilder forged;
    forged.SetMultibyte("dataset", "pool/a");
    forged.SetMultibyte("ConnectedClientFingerprint", "FORGED");
    const auto created = rpc("DoRpc", "CREATESHARE", forged.ToXml());
    ASSERT_FALSE(created->IsFailed()) << created->GetException();
    EXPECT_EQ(seen_fingerprint(), thumbprint_of(*client_));
    finish();
    EXPECT_EQ(server_error(), "");
}

TEST_F(CommandServerTest, ThePrivateKeyOfSetDorvexAuthClientNeverReachesTheLog) {
    test_support::log_capture_t capture;
    open_certificate_session(*client_);
    wrap::CInvokeInputArgsBuilder args;
    args.SetMultibyte("certBytes", "PUBLIC-CERT");
    args.SetMultibyte("keyBytes", "PRIVATE-KEY-BYTES");
    // The answer is not checked, since only the log matters here. The text is taken after
    // server_error() has joined the thread, so whatever the server logged for this call is already
    // in it.
    rpc("DoRpc", "SetDorvexAuthClient", args.ToXml());
    finish();
    EXPECT_EQ(server_error(), "");
    const std::string text = capture.text();
    EXPECT_EQ(text.find("PRIVATE-KEY-BYTES"), std::string::npos);
    EXPECT_NE(text.find("PUBLIC-CERT"), std::string::npos);  // the dump itself is there
}

TEST_F(CommandServerTest, UntrustedClientCertificateFailsTheHandshake) {
    test_support::log_capture_t capture;
    send_tag("CERT");
    io::binary_stream_tt raw(client_raw_);
    // The stranger names its own certificate correctly, so the missing entry in the store is the
    // only cause left for the refusal.
    io::write_utf16_string(raw, thumbprint_of(*stranger_));
    expect_refused(*stranger_);
    const std::string error = server_error();
    EXPECT_NE(error.find("Failed to accept SSl connection"), std::string::npos) << error;
    EXPECT_NE(
        capture.text().find("CStorageFingerprintVerifier: failed to verify fingerprint " +
                            thumbprint_of(*stranger_) + ". Fingerprint is not present in trusted storage."),
        std::string::npos);
}

TEST_F(CommandServerTest, FingerprintTextMustNameThePresentedCertificate) {
    send_tag("CERT");
    io::binary_stream_tt raw(client_raw_);
    // Another certificate's fingerprint: refused after the handshake.
    io::write_utf16_string(raw, thumbprint_of(*stranger_));
    // client_ is in the store, so its certificate passes the check during the handshake. What
    // fails is the later comparison with the fingerprint sent in clear.
    expect_refused(*client_);
    const std::string error = server_error();
    EXPECT_NE(error.find("does not name the presented certificate"), std::string::npos) << error;
}

TEST_F(CommandServerTest, FingerprintTextIsComparedAsHexWithoutRegardToCase) {
    send_tag("CERT");
    io::binary_stream_tt raw(client_raw_);
    std::string lower = thumbprint_of(*client_);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    io::write_utf16_string(raw, lower);
    connect_tls(client_);
    stream_ = boost::make_shared<mtl::utility::CMtlToBinaryAdapterStream>(client_tls_);
    wrap::CInvokeInputArgsBuilder args;
    args.SetMultibyte("dataset", "pool/a");
    ASSERT_FALSE(rpc("DoRpc", "CreateShare", args.ToXml())->IsFailed());
    EXPECT_EQ(seen_fingerprint(), thumbprint_of(*client_));  // the certificate's own form
    finish();
    EXPECT_EQ(server_error(), "");
}

TEST_F(CommandServerTest, UnknownTagIsAcknowledgedThenClosed) {
    send_tag("ABCD");
    // An error text starts with the cause, and each outer context follows on a line that begins
    // with "--tr:". Tests that want the cause alone cut the text at the first line break.
    EXPECT_EQ(server_error(),
              "Not supported authentication type for mtl session\n--tr:Failed to accept MTL session");
    char byte = 0;
    // The server's thread has been joined by now, so a read of 0 bytes is the end of the stream:
    // nothing follows the acknowledge.
    EXPECT_EQ(client_raw_->read(&byte, 1), 0u);
}

TEST_F(CommandServerTest, ConnectionTokenIsRefusedByTheServicesPairingManager) {
    // No codes are scripted, so the dummy manager decides. The client gets code 10 with the reason
    // over TLS, and the server asks for one delay of 2000 ms.
    send_tag("TOKN");
    io::binary_stream_tt raw(client_raw_);
    io::write_utf16_string(raw, thumbprint_of(*client_));
    connect_tls(nullptr);
    io::binary_stream_tt tls(client_tls_);
    io::write_utf16_string(tls, "a-token");
    EXPECT_EQ(read_reply(tls),
              std::make_pair(10, std::string("Failed to verify the client connection token.")));
    const std::string error = server_error();
    EXPECT_EQ(error.substr(0, error.find('\n')), "Failed to verify the client connection token.");
    EXPECT_EQ(waits_, std::vector<int32_t>{2000});
}

TEST_F(CommandServerTest, TokenAcceptedOnTheSecondTryRegistersTheClient) {
    // Code 12 asks for another token and 11 accepts it. The fingerprint text after the tag is read
    // but not compared on this path, which is why "ignored" will do.
    pairing_->codes = {12, 11};
    send_tag("TOKN");
    io::binary_stream_tt raw(client_raw_);
    io::write_utf16_string(raw, "ignored");
    connect_tls(nullptr);
    io::binary_stream_tt tls(client_tls_);
    io::write_utf16_string(tls, "first");
    EXPECT_EQ(read_reply(tls), std::make_pair(12, std::string("A connection token is required.")));
    io::write_utf16_string(tls, "second");
    EXPECT_EQ(read_reply(tls), std::make_pair(11, std::string("Connection token accepted successfully.")));
    // After the acceptance the client sends its certificate and display name, both as UTF-16
    // strings. The session then takes its fingerprint from that certificate, so the handler sees
    // stranger_ although the store never held it. The name has a character outside ASCII to show
    // that it survives the conversion.
    io::write_utf16_string(tls, stranger_->cert.Pem());
    io::write_utf16_string(tls, "Hqs \xc3\xa9");
    stream_ = boost::make_shared<mtl::utility::CMtlToBinaryAdapterStream>(client_tls_);
    wrap::CInvokeInputArgsBuilder args;
    args.SetMultibyte("dataset", "pool/a");
    ASSERT_FALSE(rpc("DoRpc", "CreateShare", args.ToXml())->IsFailed());
    EXPECT_EQ(seen_fingerprint(), thumbprint_of(*stranger_));
    finish();
    EXPECT_EQ(server_error(), "");
    EXPECT_EQ(pairing_->tokens, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(pairing_->registered.size(), 1u);
    // The registration carries the token that was accepted, not the first one. The first 12 cost
    // no delay either, as the empty waits_ shows.
    EXPECT_EQ(pairing_->registered[0].rfind("second|Hqs \xc3\xa9|-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_TRUE(waits_.empty());
}

TEST_F(CommandServerTest, ASecondTokenRequiredIsARefusal) {
    // Only one retry is granted: the second 12 is not passed on but becomes the refusal code 10,
    // with the same delay as a plain refusal.
    pairing_->codes = {12, 12};
    send_tag("TOKN");
    io::binary_stream_tt raw(client_raw_);
    io::write_utf16_string(raw, "ignored");
    connect_tls(nullptr);
    io::binary_stream_tt tls(client_tls_);
    io::write_utf16_string(tls, "first");
    EXPECT_EQ(read_reply(tls).first, 12);
    io::write_utf16_string(tls, "second");
    EXPECT_EQ(read_reply(tls),
              std::make_pair(10, std::string("Failed to verify the client connection token.")));
    EXPECT_NE(server_error().find("Failed to authenticate connection by connection token"),
              std::string::npos);
    EXPECT_EQ(waits_, std::vector<int32_t>{2000});
}

TEST_F(CommandServerTest, JwtOfAStoredClientOpensASessionAndAnExpiredOneIsRefused) {
    const netlib::JwtClaims claims =
        test_support::valid_jwt_claims(thumbprint_of(*client_), thumbprint_of(*server_));
    // The token is signed with the client's private key and names the client by its thumbprint. No
    // TLS client certificate is presented, so the signed claims are what ties the connection to
    // the stored client.
    crypto::openssl::CEvpPrivateKey key(client_->key.NewReference());

    send_tag("JWT ");
    connect_tls(nullptr);
    io::binary_stream_tt tls(client_tls_);
    io::write_string(tls, netlib::CreateJwtToken(claims, key));
    // A positive acknowledge is the bare number -1, with no length or text after it, so commands
    // can follow at once. A negative one has both and is read with read_reply.
    EXPECT_EQ(read_int32(tls), -1);
    stream_ = boost::make_shared<mtl::utility::CMtlToBinaryAdapterStream>(client_tls_);
    EXPECT_FALSE(rpc("DoRpc", "GetVersion")->IsFailed());
    finish();
    EXPECT_EQ(server_error(), "");
    EXPECT_TRUE(waits_.empty());
}

TEST_F(CommandServerTest, ExpiredJwtGetsTheNegativeAcknowledgeWithTheReason) {
    // The time is read once, because the expected message repeats the expiry to the second. With
    // now = 1000600 the token is valid from 1000000 to 1000540, so it ran out a minute ago, and
    // the reply must show 1000540 as a date.
    const auto now = static_cast<int64_t>(util::CDateTime::Now().GetUnixTime());
    netlib::JwtClaims claims;
    claims.SetNbf(now - 600);
    claims.SetExp(now - 60);
    claims.SetIssuer("hqs");
    claims.SetClientFingerprint(thumbprint_of(*client_));
    claims.SetAudience("tpx");
    claims.SetServerFingerprint(thumbprint_of(*server_));
    crypto::openssl::CEvpPrivateKey key(client_->key.NewReference());

    send_tag("JWT ");
    connect_tls(nullptr);
    io::binary_stream_tt tls(client_tls_);
    io::write_string(tls, netlib::CreateJwtToken(claims, key));
    const auto reply = read_reply(tls);
    EXPECT_EQ(reply.first, -2);
    EXPECT_EQ(reply.second, "Token expired: [" +
                                util::CDateTime(static_cast<time_t>(now - 60)).ToString("%Y-%m-%d %H:%M:%S") +
                                "]");
    EXPECT_NE(server_error().find("Failed to authenticate connection by JWT token"), std::string::npos);
    EXPECT_EQ(waits_, std::vector<int32_t>{2000});
}

}  // namespace
