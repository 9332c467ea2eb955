// The certificate store reading what lies in its directory: the server pair in its PEM, PKCS#12
// and FIPS forms, its reload, and the trusted client certificates with whatever else their
// folder holds. Real OpenSSL, certificates made at test time. (Writing, which sets the store's
// owner and group, is in cert_storage_sandbox_test.cpp.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <boost/make_shared.hpp>

#include "service/certs/cert_storage.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::CertSpec;
using test_support::make_directory;
using test_support::sha1_fingerprint;
using test_support::TestIdentity;
using test_support::what_of;
using test_support::write_file;

TestIdentity new_identity(const std::string& name) {
    CertSpec spec;
    spec.common_name = name;
    return TestIdentity::SelfSigned(spec);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A store directory whose "client" folder exists, so that reading it creates nothing.
class CertStorageTest : public ::testing::Test {
protected:
    void SetUp() override { make_directory(client()); }
    const std::string& root() const { return folder_.path(); }
    std::string client() const { return root() + "/client"; }

    test_support::temp_folder_t folder_{"kavor cert store"};
};

TEST_F(CertStorageTest, Pkcs12BesideAPemPairIsTheServerCertificate) {
    const TestIdentity pem = new_identity("pem");
    const TestIdentity p12 = new_identity("p12");
    test_support::write_pem_pair(pem, root());
    test_support::write_pkcs12(p12, root() + "/cert.p12");
    CCertStorage store(root());
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(p12.cert));
    ASSERT_TRUE(store.GetServerPrivateKey());
    ASSERT_TRUE(store.GetServerCertificateAndKey());
    EXPECT_EQ(store.GetServerCertificateAndKey()->certificate->GetSha1Thumbprint(),
              sha1_fingerprint(p12.cert));
    // The container the store hands out holds the same pair.
    const auto bundle = store.GetServerPkcs12();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(crypto::openssl::CPkcs12::FromDer(bundle->ToDer(), "")->GetCertificate()->GetSha1Thumbprint(),
              sha1_fingerprint(p12.cert));
}

TEST_F(CertStorageTest, ACertificateWithoutItsKeyIsNoServerCertificate) {
    new_identity("alone").cert.WritePem(root() + "/cert.pem");
    test_support::log_capture_t capture;
    CCertStorage store(root());
    EXPECT_FALSE(store.HasServerCertificate());
    EXPECT_FALSE(store.GetServerPkcs12());
    EXPECT_EQ(what_of([&] { store.GetServerFingerprint(); }),
              "Failed to get server fingerprint: incorrect state.");
    EXPECT_TRUE(contains(capture.bodies(), "Server certificate was not found at " + root() + "/cert.p12\n"));
}

TEST_F(CertStorageTest, FipsModeBuffersThePkcs12UntilItIsDecoded) {
    const TestIdentity server = new_identity("fips");
    test_support::write_pkcs12(server, root() + "/cert.p12");
    const TestIdentity peer = new_identity("client");
    peer.cert.WritePem(client() + "/cert_a.pem");

    CCertStorage store(root(), true);
    EXPECT_TRUE(store.HasServerCertificate());
    EXPECT_FALSE(store.GetServerCertificate());
    EXPECT_EQ(what_of([&] { store.GetServerFingerprint(); }),
              "Failed to get server fingerprint: incorrect state.");

    store.DecodeBufferedServerCertificate();
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(server.cert));
    EXPECT_TRUE(store.HasClientCertificate(sha1_fingerprint(peer.cert)));
    // A second decode keeps the pair and only reads the client folder again.
    const TestIdentity later = new_identity("later");
    later.cert.WritePem(client() + "/cert_b.pem");
    store.DecodeBufferedServerCertificate();
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(server.cert));
    EXPECT_TRUE(store.HasClientCertificate(sha1_fingerprint(later.cert)));
}

TEST_F(CertStorageTest, DecodingWithoutABufferedPairFails) {
    CCertStorage store(root(), true);
    EXPECT_EQ(what_of([&] { store.DecodeBufferedServerCertificate(); }),
              "The buffered server certificate is not initialized\nFailed to decode server certificate");
}

TEST_F(CertStorageTest, ServerPairIsReloadedWhenItAppearsOrItsFileChanges) {
    CCertStorage store(root());
    EXPECT_FALSE(store.ReloadServerCertificate());

    const TestIdentity first = new_identity("first");
    test_support::write_pem_pair(first, root());
    {
        test_support::log_capture_t capture;
        EXPECT_TRUE(store.ReloadServerCertificate());
        EXPECT_TRUE(contains(capture.bodies(), "Server certificate has been reloaded (new).\n"));
    }
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(first.cert));
    {
        test_support::log_capture_t capture;
        EXPECT_FALSE(store.ReloadServerCertificate());
        EXPECT_EQ(capture.bodies(), "");
    }

    const TestIdentity second = new_identity("second");
    test_support::write_pem_pair(second, root());
    // A modification time clearly after the first one, whatever the file system's resolution.
    const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root() + "/cert.pem").c_str(), later, 0), 0);
    {
        test_support::log_capture_t capture;
        EXPECT_TRUE(store.ReloadServerCertificate());
        EXPECT_TRUE(contains(capture.bodies(), "Server certificate has been reloaded (updated).\n"));
    }
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(second.cert));

    // What cannot serve leaves the pair in use as it is, said once per change of the folder.
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* logged;
    };
    const TestIdentity stranger = new_identity("stranger");
    const Case cases[] = {
        {"the key of another certificate", [&] { stranger.key.WritePrivatePem(root() + "/key.pem"); },
         "ERR |The server certificate of the store changed but was not loaded: the one in use stays"},
        {"the pair taken out",
         [&] {
             ::unlink((root() + "/cert.pem").c_str());
             ::unlink((root() + "/key.pem").c_str());
         },
         "WARN|The server certificate was taken out of the store: the one in use stays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        {
            test_support::log_capture_t capture;
            EXPECT_FALSE(store.ReloadServerCertificate());
            EXPECT_TRUE(contains(capture.bodies(), c.logged)) << capture.bodies();
        }
        EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(second.cert));
        test_support::log_capture_t capture;
        EXPECT_FALSE(store.ReloadServerCertificate());
        EXPECT_EQ(capture.bodies(), "");
    }
    EXPECT_TRUE(contains(what_of([&] {
                             test_support::write_pem_pair(second, root());
                             stranger.key.WritePrivatePem(root() + "/key.pem");
                             CCertStorage mismatched(root());
                             mismatched.GetServerFingerprint();
                         }),
                         "incorrect state"));

    // The other form, where the PEM pair was.
    const TestIdentity third = new_identity("third");
    test_support::write_pkcs12(third, root() + "/cert.p12");
    EXPECT_TRUE(store.ReloadServerCertificate());
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(third.cert));
}

// Stray entries among the client certificates: however the directory lists them, every
// certificate the folder holds is trusted, and each stray entry is named in the failure.
class ClientFolderTest : public CertStorageTest {
protected:
    void SetUp() override {
        CertStorageTest::SetUp();
        for (int i = 0; i < 6; ++i) {
            valid_.push_back(new_identity("client " + std::to_string(i)));
            valid_.back().cert.WritePem(client() + "/cert_" + std::to_string(i) + ".pem");
        }
        write_file(client() + "/empty.pem", "");
        write_file(client() + "/README", "Trusted client certificates, one PEM file each.\n");
        make_directory(client() + "/old");
    }

    void expect_every_valid_trusted(ICertStorage& store) {
        for (const TestIdentity& identity : valid_) {
            EXPECT_TRUE(store.HasClientCertificate(sha1_fingerprint(identity.cert)))
                << identity.cert.SubjectText();
        }
    }

    std::vector<TestIdentity> valid_;
};

TEST_F(ClientFolderTest, EveryCertificateIsTrustedWhateverElseTheFolderHolds) {
    test_support::log_capture_t capture;
    CCertStorage store(root());
    EXPECT_TRUE(contains(capture.bodies(), "Exception during certificate storage initialization"));
    expect_every_valid_trusted(store);

    const std::string failure = what_of([&] { store.ReloadClientCertificates(); });
    EXPECT_TRUE(contains(failure, "--tr:Failed to update client certificate")) << failure;
    for (const char* stray : {"empty.pem", "README", "old"}) {
        EXPECT_TRUE(contains(failure, std::string("Client certificate file [") + stray + "] was not loaded."))
            << failure;
    }
    expect_every_valid_trusted(store);

    // A certificate added since is trusted after the next reload, which still fails.
    const TestIdentity added = new_identity("added");
    added.cert.WritePem(client() + "/cert_added.pem");
    EXPECT_NE(what_of([&] { store.ReloadClientCertificates(); }), "<nothing thrown>");
    EXPECT_TRUE(store.HasClientCertificate(sha1_fingerprint(added.cert)));
    expect_every_valid_trusted(store);
}

TEST_F(ClientFolderTest, VerifierAcceptsACertificateFoundByAReloadThatFailedOnAStrayEntry) {
    const auto store = boost::make_shared<CCertStorage>(root());
    CStorageFingerprintVerifier verifier(store);
    const TestIdentity added = new_identity("added");
    added.cert.WritePem(client() + "/cert_added.pem");
    const TestIdentity stranger = new_identity("stranger");

    const auto verify = [&](const TestIdentity& identity) {
        X509_STORE* trust = ::X509_STORE_new();
        X509_STORE_CTX* context = ::X509_STORE_CTX_new();
        ::X509_STORE_CTX_init(context, trust, identity.cert.Get(), nullptr);
        const std::string result = what_of([&] { verifier.Verify(context); });
        ::X509_STORE_CTX_free(context);
        ::X509_STORE_free(trust);
        return result;
    };
    test_support::log_capture_t capture;
    EXPECT_EQ(verify(added), "<nothing thrown>");
    EXPECT_TRUE(contains(capture.bodies(), "Client certificate file [README] was not loaded."))
        << capture.bodies();
    EXPECT_TRUE(contains(verify(stranger), "--tr:Failed to update client certificate"));
}

TEST_F(CertStorageTest, ClientLookupsAreExactAndTheFirstFileOfACertificateWins) {
    const TestIdentity peer = new_identity("client");
    peer.cert.WritePem(client() + "/cert_a.pem");
    peer.cert.WritePem(client() + "/cert_b.pem");
    test_support::log_capture_t capture;
    CCertStorage store(root());
    const std::string fingerprint = sha1_fingerprint(peer.cert);
    std::string lower = fingerprint;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(store.HasClientCertificate(fingerprint));
    EXPECT_FALSE(store.HasClientCertificate(lower));
    EXPECT_FALSE(store.GetClientCertificate(lower));
    const std::string loaded = "Client certificate was loaded, fingerprint: " + fingerprint + "\n";
    const std::string bodies = capture.bodies();
    EXPECT_NE(bodies.find(loaded), bodies.rfind(loaded));

    ASSERT_TRUE(store.GetClientCertificate(fingerprint));
    EXPECT_EQ(store.GetClientCertificate(fingerprint)->GetSha1Thumbprint(), fingerprint);
    // Its files taken out by another process: the next lookup sees the folder as it is now.
    ::unlink((client() + "/cert_a.pem").c_str());
    ::unlink((client() + "/cert_b.pem").c_str());
    EXPECT_FALSE(store.GetClientCertificate(fingerprint));
}

// Another process changes the client folder right after the store read it: the next lookup
// sees the change, also one that leaves the file's name, inode, size and modification time as
// they were (a rewrite in place within the same clock tick keeps even the change time).
TEST_F(CertStorageTest, AClientFileRewrittenInPlaceAtOnceIsSeenByTheNextLookup) {
    const TestIdentity first = new_identity("first");
    const TestIdentity second = new_identity("second");
    std::string first_pem = first.cert.Pem();
    std::string second_pem = second.cert.Pem();
    // Of the same length: PEM readers skip the line ends after the block.
    first_pem.append(std::max(first_pem.size(), second_pem.size()) - first_pem.size(), '\n');
    second_pem.append(first_pem.size() - second_pem.size(), '\n');
    const std::string path = client() + "/cert_client.pem";
    write_file(path, first_pem);
    CCertStorage store(root());
    ASSERT_TRUE(store.HasClientCertificate(sha1_fingerprint(first.cert)));

    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, second_pem.data(), second_pem.size(), 0), static_cast<ssize_t>(second_pem.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);

    EXPECT_FALSE(store.HasClientCertificate(sha1_fingerprint(first.cert)));
    EXPECT_TRUE(store.HasClientCertificate(sha1_fingerprint(second.cert)));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_FALSE(store.HasClientCertificate(sha1_fingerprint(second.cert)));
}

// Whether one lookup read the client folder again (the reload says so in the log).
bool lookup_reloads(CCertStorage& store, const std::string& fingerprint, bool* trusted) {
    test_support::log_capture_t capture;
    *trusted = store.HasClientCertificate(fingerprint);
    return contains(capture.bodies(), "Loading client certificates from storage directory");
}

// A time ahead of the clock on the client file or on its folder (copied with its times from a
// host whose clock ran ahead, or the clock set back since): once the change time the kernel set
// is old enough, lookups stop reading the folder again, as they do for any other folder, and a
// rewrite in place that puts the future time back is still seen by the next lookup.
TEST_F(CertStorageTest, ATimeAheadOfTheClockDoesNotMakeEveryLookupReadTheFolderAgain) {
    const struct {
        const char* name;
        bool on_folder;
    } cases[] = {{"on the certificate file", false}, {"on the client folder", true}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string store_root = root() + "/" + std::to_string(index++);
        make_directory(store_root);
        make_directory(store_root + "/client");
        const TestIdentity first = new_identity("first");
        const TestIdentity second = new_identity("second");
        std::string first_pem = first.cert.Pem();
        std::string second_pem = second.cert.Pem();
        first_pem.append(std::max(first_pem.size(), second_pem.size()) - first_pem.size(), '\n');
        second_pem.append(first_pem.size() - second_pem.size(), '\n');
        const std::string path = store_root + "/client/cert_client.pem";
        write_file(path, first_pem);
        timespec ahead{};
        ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &ahead), 0);
        ahead.tv_sec += 24 * 3600;
        const timespec times[2] = {ahead, ahead};
        ASSERT_EQ(
            ::utimensat(AT_FDCWD, c.on_folder ? (store_root + "/client").c_str() : path.c_str(), times, 0),
            0);
        CCertStorage store(store_root);
        const std::string fingerprint = sha1_fingerprint(first.cert);
        // The change time the kernel just set needs a moment to be safe to rely on.
        bool trusted = false;
        bool settled = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!settled && std::chrono::steady_clock::now() < until) {
            settled = !lookup_reloads(store, fingerprint, &trusted);
            EXPECT_TRUE(trusted);
            if (!settled) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_TRUE(settled) << "every lookup still reads the folder after 15 s";
        EXPECT_FALSE(lookup_reloads(store, fingerprint, &trusted));
        EXPECT_TRUE(trusted);

        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, second_pem.data(), second_pem.size(), 0),
                  static_cast<ssize_t>(second_pem.size()));
        const timespec kept[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, kept), 0);
        ::close(fd);
        EXPECT_FALSE(store.HasClientCertificate(fingerprint));
        EXPECT_TRUE(store.HasClientCertificate(sha1_fingerprint(second.cert)));
    }
}

}  // namespace
