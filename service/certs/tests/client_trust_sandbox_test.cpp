// How long a client certificate stays trusted after the operator took it out of the store: the
// command server over the store at its fixed place "/etc/kavor/certs" in the sandbox, clients of
// real OpenSSL over loopback TCP that keep their TLS sessions, and the command line
// (`kavortpx --install-certificate ... --install-certificate-old-thumbprint ...`) changing the
// store from a process of its own while the server runs.
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "mtl/server/mtl_session_factory.h"
#include "mtl/transport_command_set.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "service/application/tests/tpx_program.h"
#include "service/certs/cert_storage.h"
#include "service/certs/mtl_cert_storage.h"
#include "service/certs/pairing_manager.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/tls_session_keeper.h"

namespace {

using test_support::sha1_fingerprint;
using test_support::TestIdentity;

// The same path the command line uses by default: `install` and `replace` pass no directory, so
// both sides meet only through these files.
const std::string kStore = "/etc/kavor/certs";

// What one connection of a client came to.
struct attempt_t {
    bool served = false;   // its "GetVersion" was answered
    // Set right after `Connect` returns, so it stays false when the handshake itself throws,
    // whatever session was offered.
    bool resumed = false;  // its handshake resumed the session it offered
    std::string failure;   // the client's error when it was not served
};

class ClientTrustSandboxTest : public ::testing::Test {
protected:
    // True inside the sandbox, with the store's group, the server pair and the clients `revoked`
    // and `kept` installed by the command line, and the command server over the store.
    bool inside() {
        // Outside the sandbox nothing below may run, since it adds a system group and writes under
        // /etc. Each test therefore returns at once on false.
        if (!test_support::in_sandbox(test_support::tpx_sandbox())) {
            return false;
        }
        ::signal(SIGPIPE, SIG_IGN);
        // groupadd fails when the group already exists, so each call expects a system where this
        // has not yet been done.
        EXPECT_EQ(std::system("groupadd --system kavor-grp-certs"), 0);
        test_support::make_directory("/etc/kavor");
        // mkdir creates one level only, so the parent has to come first. The mode is octal: the
        // sticky bit, full access for owner and group, and search only for others. The umask still
        // applies; 022 would turn 01771 into 01751.
        test_support::make_directory(kStore, 01771);
        // The server pair is written straight into the directory, while the clients below go
        // through the command line.
        test_support::write_pem_pair(server_, kStore);
        for (const TestIdentity* client : {&revoked_, &kept_}) {
            install(*client);
        }
        // Nothing in the tests tells this object about later changes. They are made by other
        // processes, so it can learn of them only from the directory.
        store_ = boost::make_shared<CCertStorage>(kStore);
        dispatcher_ = boost::make_shared<mtl::CServiceMtlInvokeDispatcher>();
        const std::vector<mtl::IMTLCommandSet::ptr_t> sets{
            boost::make_shared<mtl::CMtlCommandSet>(dispatcher_)};
        // The storage and the fingerprint verifier share one `store_`, so both judge a client by
        // the same state. The factory lives as long as the fixture and serves each connection of a
        // test, as a running server would.
        factory_ = boost::make_shared<mtl::server::CMtlSessionFactory>(
            boost::make_shared<mtl::server::CMtlCertStorage>(
                store_, boost::make_shared<CStorageFingerprintVerifier>(store_)),
            boost::make_shared<mtl::server::CMtlPairingManager>(boost::make_shared<CDummyPairingManager>()),
            sets, sets, [](int32_t) {});
        return true;
    }

    // Writes into the test's own folder, not the store. The fingerprint in the name keeps
    // identities apart, and a repeated call rewrites the same file.
    std::string pem_path(const TestIdentity& identity) const {
        const std::string path = folder_.path() + "/" + sha1_fingerprint(identity.cert) + ".pem";
        identity.cert.WritePem(path);
        return path;
    }

    // The command line, as the operator runs it.
    void install(const TestIdentity& identity) {
        const test_support::program_run_t run =
            test_support::run_tpx({"--install-certificate", pem_path(identity)});
        ASSERT_EQ(run.code, 0) << run.err;
    }
    // The certificate to take out comes first here, although its fingerprint goes last on the
    // command line. A failed assertion leaves only this helper, not the calling test.
    void replace(const TestIdentity& old_identity, const TestIdentity& identity) {
        const test_support::program_run_t run = test_support::run_tpx(
            {"--install-certificate", pem_path(identity), "--install-certificate-old-thumbprint",
             sha1_fingerprint(old_identity.cert)});
        ASSERT_EQ(run.code, 0) << run.err;
    }

    // One connection of `identity` to the command server ("CERT", TLS offering the session
    // `keeper` holds, "GetVersion", "FinishSession"); the server side runs on a thread of its own.
    attempt_t attempt(const TestIdentity& identity, test_support::tls_session_keeper_t& keeper) {
        const test_support::loopback_pair_t pair = test_support::make_loopback_pair();
        // An exception that left the thread function would end the whole test program, hence the
        // catch inside it.
        std::thread server([this, end = test_support::socket_device(pair.server)] {
            try {
                factory_
                    ->CreateRawSocketSession(end, mtl::server::CMtlSessionFactory::SessionType(), "127.0.0.1",
                                             false)
                    ->Run();
            } catch (const std::exception&) {
                // Refused: the connection goes, which the client sees.
            }
        });
        attempt_t outcome;
        {
            // This block drops the client's device before the join below. Otherwise a server still
            // waiting for input after a failed handshake could keep the join waiting.
            const boost::shared_ptr<io::io_dev_t> raw = test_support::socket_device(pair.client);
            try {
                io::binary_stream_tt stream(raw);
                io::write_exact(stream, "CERT", 4);
                int32_t acknowledge = 0;
                // The four bytes have to be consumed here, or the TLS handshake would read them as
                // its own data. The fingerprint that follows is still sent outside TLS.
                io::read_exact(stream, &acknowledge, sizeof acknowledge);
                io::write_utf16_string(stream, sha1_fingerprint(identity.cert));
                const auto context = boost::make_shared<crypto::openssl::CSslContext>();
                context->UseCertificate(identity.cert.Get());
                context->UsePrivateKey(identity.key.Get());
                context->SetVerifier(boost::make_shared<crypto::openssl::CCertCrawler>());
                // Has to come before `Connect`, because a session can be offered only at the start
                // of the handshake.
                keeper.attach(context->Get());
                const boost::shared_ptr<io::io_dev_t> tls = context->Connect(raw, false, false);
                outcome.resumed = keeper.resumed();
                mtl::utility::CMtlToBinaryAdapterStream frames(tls);
                const auto features = mtl::CMtlFeatureSet::CreateDefault();
                auto args = mtl::CMTLCommandArgs::Create();
                args->SetString("rpcMethod", "GetVersion");
                args->SetWString("rpcArgs", L"<InputArguments />");
                mtl::CMTLCommand("Transport", "DoRpc", args).Write(*features, frames);
                outcome.served = !mtl::CMTLCommandResult::Create(*features, frames)->IsFailed();
                mtl::CMTLCommand("!", "FinishSession", mtl::CMTLCommandArgs::Create())
                    .Write(*features, frames);
                // The answer is read although its content is not used: the session ends in an
                // orderly way, and a failure here still counts as not served.
                mtl::CMTLCommandResult::Create(*features, frames);
            } catch (const std::exception& e) {
                // `served` may already be true when "FinishSession" fails, so it is taken back.
                outcome.served = false;
                outcome.failure = e.what();
            }
        }
        // Besides releasing the thread, this makes sure one connection is over on the server side
        // before the next attempt or store change begins.
        server.join();
        return outcome;
    }

    // All identities use the same default specification. The tests rely on their fingerprints
    // being different.
    static TestIdentity make_identity() { return TestIdentity::SelfSigned(test_support::CertSpec()); }

    test_support::temp_folder_t folder_{"kavor client trust"};
    const TestIdentity server_ = make_identity();
    const TestIdentity revoked_ = make_identity();
    // The control client: it is never taken out of the store, so a refusal of it would mean the
    // server turns away more than the changed certificate.
    const TestIdentity kept_ = make_identity();
    const TestIdentity successor_ = make_identity();
    boost::shared_ptr<CCertStorage> store_;
    boost::shared_ptr<mtl::CServiceMtlInvokeDispatcher> dispatcher_;
    boost::shared_ptr<mtl::server::CMtlSessionFactory> factory_;
};

// Both clients first save a session, then one certificate is replaced. The replaced one is tried
// with its saved session and again without it, since resumption and a full handshake are separate
// ways in.
TEST_F(ClientTrustSandboxTest, AReplacedCertificateNeitherResumesNorHandshakesWhileAKeptOneDoes) {
    if (!inside()) {
        return;
    }
    test_support::tls_session_keeper_t revoked_session;
    test_support::tls_session_keeper_t kept_session;
    for (auto* keeper : {&revoked_session, &kept_session}) {
        const attempt_t first = attempt(keeper == &revoked_session ? revoked_ : kept_, *keeper);
        ASSERT_TRUE(first.served) << first.failure;
        EXPECT_FALSE(first.resumed);
        // Without a saved session the later attempts would be full handshakes and show nothing
        // about resumption.
        ASSERT_TRUE(keeper->has_session());
    }

    replace(revoked_, successor_);

    // Only `served` is checked: the refusal may come during the handshake or after it.
    const attempt_t resumed = attempt(revoked_, revoked_session);
    EXPECT_FALSE(resumed.served) << "the replaced certificate's saved session was served";
    // With the session dropped, the same keeper has nothing to offer and the next attempt is a
    // full handshake.
    revoked_session.forget();
    EXPECT_FALSE(attempt(revoked_, revoked_session).served) << "a full handshake of the replaced certificate";

    const attempt_t kept_resumed = attempt(kept_, kept_session);
    EXPECT_TRUE(kept_resumed.served) << kept_resumed.failure;
    // Shows that this server does resume sessions, so the refusal above is not merely resumption
    // being unavailable.
    EXPECT_TRUE(kept_resumed.resumed);
    test_support::tls_session_keeper_t kept_fresh;
    EXPECT_TRUE(attempt(kept_, kept_fresh).served);
    test_support::tls_session_keeper_t successor_session;
    EXPECT_TRUE(attempt(successor_, successor_session).served);
}

// Each change comes within a second of the connection before it, and the next connection is the
// first one after it.
TEST_F(ClientTrustSandboxTest, TheFirstHandshakeAfterAChangeByAnotherProcessIsRefused) {
    if (!inside()) {
        return;
    }
    enum class change_t { kReplacedByTheCommandLine, kFileRemoved, kFileOverwritten };
    struct Case {
        const char* name;
        change_t change;
    };
    const Case cases[] = {
        {"replaced by kavortpx --install-certificate-old-thumbprint", change_t::kReplacedByTheCommandLine},
        {"its file removed by rm", change_t::kFileRemoved},
        {"its file overwritten by cp with another certificate", change_t::kFileOverwritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh identities for each case keep an earlier case from deciding a later one. The store
        // is not reset: `next` from the first case is still installed during the second.
        const TestIdentity victim = make_identity();
        const TestIdentity next = make_identity();
        install(victim);
        test_support::tls_session_keeper_t session;
        const attempt_t before = attempt(victim, session);
        ASSERT_TRUE(before.served) << before.failure;
        // The attempt after the change must be a full handshake; resumption is covered by the test
        // above.
        session.forget();

        // The command line chose the installed file's name, so the file is found by comparing its
        // whole text with the victim's PEM.
        std::string victim_file;
        for (const std::string& name : test_support::folder_entries(kStore + "/client")) {
            if (test_support::read_file(kStore + "/client/" + name) == victim.cert.Pem()) {
                victim_file = kStore + "/client/" + name;
            }
        }
        // An empty path would leave rm and cp without the file they are meant to change.
        ASSERT_NE(victim_file, "");
        switch (c.change) {
            case change_t::kReplacedByTheCommandLine:
                replace(victim, next);
                break;
            case change_t::kFileRemoved:
                ASSERT_EQ(test_support::run_program("/bin/rm", {victim_file}).code, 0);
                break;
            case change_t::kFileOverwritten:
                // cp writes into the existing file, so the folder lists the same names before and
                // after. Only the content tells that the victim is gone and `next` is trusted.
                ASSERT_EQ(test_support::run_program("/bin/cp", {pem_path(next), victim_file}).code, 0);
                break;
        }
        const attempt_t after = attempt(victim, session);
        EXPECT_FALSE(after.served) << "served right after the change";
        // After a plain removal `next` was never installed, so only the other two cases can expect
        // it to be served.
        if (c.change != change_t::kFileRemoved) {
            test_support::tls_session_keeper_t successor_session;
            const attempt_t successor = attempt(next, successor_session);
            EXPECT_TRUE(successor.served) << successor.failure;
        }
        test_support::tls_session_keeper_t kept_session;
        EXPECT_TRUE(attempt(kept_, kept_session).served);
    }
}

}  // namespace
