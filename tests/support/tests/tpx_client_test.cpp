// The command-server client and tpx-call against the service's command server started in this
// process (StartMtlServer over a certificate store in a temporary folder), with certificates made
// at test time and real OpenSSL on loopback.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/threads/child_process.h"
#include "mtl/invoke_input_args.h"
#include "network/tests/net_test_support.h"
#include "service/certs/cert_storage.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/command_server/start_mtl_server.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tpx_client.h"
#include "tests/support/what_of.h"

namespace {

using test_support::TestIdentity;

struct call_run_t {
    int code = -1;
    std::string out;
    std::string err;
};

// tpx-call with `arguments`, run to its end.
call_run_t run_tpx_call(const std::vector<std::string>& arguments) {
    posix::CChildProcess::SStartParams params(logging::dbg_section(), arguments, true);
    params.SetLogCommandLine(false);
    posix::CChildProcess child(KAVOR_TPX_CALL, params);
    auto err = boost::make_shared<std::string>();
    child.StartStderrReading(err);
    call_run_t run;
    char buffer[4096];
    uint64_t n = 0;
    while ((n = child.GetIoDev()->read(buffer, sizeof buffer)) != 0 && n != static_cast<uint64_t>(-1)) {
        run.out.append(buffer, n);
    }
    run.code = child.WaitForExit();
    run.err = *err;
    return run;
}

class TpxClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::signal(SIGPIPE, SIG_IGN);
        server_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
        client_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
        stranger_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete client_;
        delete stranger_;
    }

    void SetUp() override {
        test_support::write_pem_pair(*server_, folder_.path());
        test_support::make_directory(folder_.path() + "/client");
        client_->cert.WritePem(folder_.path() + "/client/trusted.pem");
        for (const auto& [identity, name] : {std::make_pair(client_, std::string("client")),
                                             std::make_pair(stranger_, std::string("stranger"))}) {
            identity->cert.WritePem(folder_.path() + "/" + name + ".pem");
            identity->key.WritePrivatePem(folder_.path() + "/" + name + ".key");
        }
        port_ = static_cast<uint16_t>(test_support::closed_port());
        server_running_ = StartMtlServer(port_, boost::make_shared<CCertStorage>(folder_.path()),
                                         boost::make_shared<mtl::CServiceMtlInvokeDispatcher>());
    }

    test_support::tpx_client_options_t options(const std::string& name = "client") const {
        test_support::tpx_client_options_t options;
        options.port = port_;
        options.certificate_path = folder_.path() + "/" + name + ".pem";
        options.key_path = folder_.path() + "/" + name + ".key";
        options.server_fingerprint = test_support::sha1_fingerprint(server_->cert);
        return options;
    }

    std::vector<std::string> call_arguments(const std::string& name = "client") const {
        const auto o = options(name);
        return {"--port",        std::to_string(port_), "--cert", o.certificate_path, "--key", o.key_path,
                "--fingerprint", o.server_fingerprint};
    }

    static TestIdentity* server_;
    static TestIdentity* client_;
    static TestIdentity* stranger_;
    test_support::temp_folder_t folder_{"tpx client"};
    uint16_t port_ = 0;
    boost::shared_ptr<mtl::CMtlSslServer> server_running_;
};

TestIdentity* TpxClientTest::server_ = nullptr;
TestIdentity* TpxClientTest::client_ = nullptr;
TestIdentity* TpxClientTest::stranger_ = nullptr;

TEST_F(TpxClientTest, CallsMethodsOverOneSessionAndFinishesIt) {
    test_support::log_capture_t capture;
    test_support::tpx_client_t client(options());
    const test_support::tpx_answer_t version = client.do_rpc("GetVersion", test_support::make_rpc_args({}));
    ASSERT_FALSE(version.failed) << version.exception;
    EXPECT_EQ(version.rpc_result.rfind("<OutputArguments><version value=\"", 0), 0u) << version.rpc_result;
    EXPECT_FALSE(test_support::rpc_result_reports_failure(version.rpc_result));

    // A notification that only logs, with its argument and without.
    const test_support::tpx_answer_t rescan =
        client.do_rpc("RescanRequired", test_support::make_rpc_args({"dataset=pool/a b"}));
    ASSERT_FALSE(rescan.failed) << rescan.exception;
    EXPECT_FALSE(test_support::rpc_result_reports_failure(rescan.rpc_result)) << rescan.rpc_result;
    EXPECT_TRUE(capture.wait_for("Rescan required was invoked for dataset pool/a b"));
    const test_support::tpx_answer_t missing =
        client.do_rpc("RescanRequired", test_support::make_rpc_args({}));
    ASSERT_FALSE(missing.failed) << missing.exception;
    EXPECT_TRUE(test_support::rpc_result_reports_failure(missing.rpc_result)) << missing.rpc_result;

    client.finish_session();
}

TEST_F(TpxClientTest, RefusesAServerThatIsNotThePinnedOneAndIsRefusedWhenUntrusted) {
    test_support::tpx_client_options_t wrong_pin = options();
    wrong_pin.server_fingerprint = test_support::sha1_fingerprint(stranger_->cert);
    const std::string pin_failure =
        test_support::what_of([&] { test_support::tpx_client_t client(wrong_pin); });
    EXPECT_NE(pin_failure.find("certificate verify failed"), std::string::npos) << pin_failure;

    // TLS 1.3: the server's refusal of the client shows at the first exchange.
    EXPECT_NE(test_support::what_of([&] {
                  test_support::tpx_client_t client(options("stranger"));
                  client.do_rpc("GetVersion", test_support::make_rpc_args({}));
              }),
              "<nothing thrown>");
    // The next trusted client is served.
    test_support::tpx_client_t client(options());
    EXPECT_FALSE(client.do_rpc("GetVersion", test_support::make_rpc_args({})).failed);
}

TEST_F(TpxClientTest, TpxCallPrintsTheResultAndExitsNonZeroWhenTheCommandFails) {
    std::vector<std::string> arguments = call_arguments();
    arguments.push_back("GetVersion");
    const call_run_t version = run_tpx_call(arguments);
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_EQ(version.out.rfind("<OutputArguments><version value=\"", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');

    arguments.back() = "RescanRequired";
    const call_run_t failed = run_tpx_call(arguments);
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.out.find("<succeeded value=\"false\" />"), std::string::npos) << failed.out;

    std::vector<std::string> untrusted = call_arguments("stranger");
    untrusted.push_back("GetVersion");
    const call_run_t refused = run_tpx_call(untrusted);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("tpx-call: ", 0), 0u) << refused.err;

    const call_run_t usage = run_tpx_call({"GetVersion"});
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.err.rfind("Usage: tpx-call ", 0), 0u) << usage.err;
}

TEST(TpxClientArguments, BuildsTextsArraysFileBytesAndScrambledKeyBytes) {
    test_support::temp_folder_t folder("tpx client arguments");
    test_support::write_file(folder.path() + "/cert.pem", "-----BEGIN CERTIFICATE-----\nAB\n");
    const std::wstring xml =
        test_support::make_rpc_args({"name=a b=c", "hosts=[host1,host2]", "none=[]",
                                     "certBytes=@" + folder.path() + "/cert.pem", "keyBytes=secret key"},
                                    "another key");
    const wrap::CInvokeInputArgs args(xml);
    EXPECT_EQ(args.GetMultibyte("name"), "a b=c");
    EXPECT_EQ(args.GetMultibyteArray("hosts"), (std::vector<std::string>{"host1", "host2"}));
    EXPECT_EQ(args.GetMultibyteArray("none"), std::vector<std::string>{});
    EXPECT_EQ(args.GetMultibyte("certBytes"), "-----BEGIN CERTIFICATE-----\nAB\n");
    EXPECT_EQ(xml.find(L"secret"), std::wstring::npos);
    EXPECT_EQ(util::wide_to_utf8(cryptlib::CXorCipher("another key").Decrypt(args.GetValue("keyBytes"))),
              "secret key");

    EXPECT_EQ(test_support::what_of([] { test_support::make_rpc_args({"noequals"}); }),
              "Argument 'noequals' is not name=value.");
}

}  // namespace
