// The certificate store writing its directory, in the sandbox where the test adds the store's
// group "kavor-grp-certs": what an install never replaces, what a forced one does, the client
// certificates' updates, and the operations on a directory (conversion, copy, owner, the
// pregenerated pair). Real OpenSSL, certificates made at test time.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/key_pem.h"
#include "service/certs/cert_storage.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::CertSpec;
using test_support::folder_entries;
using test_support::mode_of;
using test_support::read_file;
using test_support::sha1_fingerprint;
using test_support::TestIdentity;
using test_support::what_of;

bool has_text(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Uses lstat, so a symbolic link counts as present even when its target is gone. Any lstat failure
// reads as absent, not only a missing name.
bool exists_at(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Rebuilds the certificate and the key from PEM text, so the pair holds the types the store takes
// and shares no OpenSSL object with the identity. Both parts come from one identity and therefore
// match.
boost::shared_ptr<SCertAndPrivateKey> pair_of(const TestIdentity& identity) {
    auto pair = boost::make_shared<SCertAndPrivateKey>();
    pair->certificate = crypto::openssl::CX509::CreateFromPem(identity.cert.Pem());
    pair->key = crypto::openssl::PrivateKeyFromPem(identity.key.PrivatePem(), boost::optional<std::string>());
    return pair;
}

// Each test here begins with a sandbox check and returns at once outside it, because the body
// changes the system's groups and file owners. gid_ stays 0 until the group exists, so
// expect_owned is meaningful only after that.
class CertStorageSandboxTest : public ::testing::Test {
protected:
    // Returns false outside the sandbox, and the caller must then leave its test. Inside, groupadd
    // has to succeed, which it does only while the group is absent, so a test using this needs a
    // system where no earlier one left the group behind.
    bool inside() {
        if (!test_support::in_sandbox()) {
            return false;
        }
        EXPECT_EQ(std::system("groupadd --system kavor-grp-certs"), 0);
        // The id is copied out at once because getgrnam returns a pointer to static storage that a
        // later call may overwrite.
        gid_ = ::getgrnam("kavor-grp-certs")->gr_gid;
        return true;
    }

    // The store lives one level below the temporary folder and is not created here. Source files
    // written to source() under the names cert.pem and key.pem therefore never collide with the
    // store's own files of those names.
    std::string root() const { return folder_.path() + "/certs"; }
    std::string source() const { return folder_.path(); }

    // Checks the entry itself and not a link's target. The ASSERT leaves only this helper when the
    // entry is missing; the calling test goes on with the failure recorded.
    void expect_owned(const std::string& path, uint32_t mode) const {
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        // The mask drops the file type but keeps the sticky bit: a directory's 041771 becomes
        // 01771, and a regular file's 0100640 becomes 0640.
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
        EXPECT_EQ(status.st_uid, 0u) << path;
        EXPECT_EQ(status.st_gid, gid_) << path;
    }

    test_support::temp_folder_t folder_{"kavor store sandbox"};
    gid_t gid_ = 0;
};

TEST_F(CertStorageSandboxTest, ServerInstallsNeverReplaceUnlessForced) {
    if (!inside()) {
        return;
    }
    CCertStorage store(root());        // makes the store
    store.ReloadClientCertificates();  // and its client folder
    // In 01771 the leading 1 is the sticky bit: members of the group may create entries in the
    // folder but not remove those of other users. Everyone else may only pass through it.
    expect_owned(root(), 01771);
    expect_owned(root() + "/client", 0755);

    const TestIdentity first = TestIdentity::SelfSigned(CertSpec());
    test_support::write_pem_pair(first, source());
    store.InstallServerCertificateFromPem(source() + "/cert.pem", source() + "/key.pem");
    expect_owned(root() + "/cert.pem", 0644);
    // The key is readable by root and the group only, while the certificate beside it is readable
    // by everyone.
    expect_owned(root() + "/key.pem", 0640);
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(first.cert));
    // Kept as the reference for the later comparisons: unchanged after the refused installs,
    // different after the forced one. It also serves as the content of the lone key at the end.
    const std::string first_key = read_file(root() + "/key.pem");

    const TestIdentity second = TestIdentity::SelfSigned(CertSpec());
    test_support::write_pem_pair(second, source());
    // The source files now hold the second pair, so a replacement would show. The refusal is
    // thrown, with the reason first and the failed operation appended after "--tr:".
    EXPECT_TRUE(has_text(what_of([&] {
                             store.InstallServerCertificateFromPem(source() + "/cert.pem",
                                                                   source() + "/key.pem");
                         }),
                         "Destination file already exists\n--tr:Failed to install server certificate"));
    // Both what the store answers and what lies on disk must still belong to the first pair.
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(first.cert));
    EXPECT_EQ(read_file(root() + "/key.pem"), first_key);

    // Without force the files stay, but are given back to the store's owner.
    ASSERT_EQ(::lchown((root() + "/key.pem").c_str(), 65534, 65534), 0);
    // With a pair passed in directly, an existing certificate is reported by the return value
    // false, where the install from PEM files throws.
    EXPECT_FALSE(store.InstallServerCertificate(pair_of(second), false));
    EXPECT_EQ(read_file(root() + "/key.pem"), first_key);
    expect_owned(root() + "/key.pem", 0640);
    EXPECT_TRUE(store.InstallServerCertificate(pair_of(second), true));
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(second.cert));
    expect_owned(root() + "/key.pem", 0640);
    EXPECT_NE(read_file(root() + "/key.pem"), first_key);
    // No transient file is left behind.
    EXPECT_EQ(folder_entries(root()).size(), 3u);

    // A PKCS#12 bundle beside the pair; uninstalling removes both forms.
    test_support::write_pkcs12(first, source() + "/server.p12");
    // The bundle installs although cert.pem and key.pem are there: the check for an existing
    // destination concerns the form being installed. Only the second bundle, which meets cert.p12,
    // is refused.
    store.InstallServerCertificateFromPkcs12(source() + "/server.p12");
    expect_owned(root() + "/cert.p12", 0640);
    EXPECT_TRUE(has_text(what_of([&] { store.InstallServerCertificateFromPkcs12(source() + "/server.p12"); }),
                         "Destination file already exists"));
    // Three files go in one call: cert.pem, key.pem and cert.p12. The client folder is not part of
    // the server certificate and stays.
    store.UninstallServerCertificate();
    EXPECT_FALSE(store.HasServerCertificate());
    EXPECT_EQ(folder_entries(root()), std::vector<std::string>{"client"});
    // A key without its certificate is not removed.
    test_support::write_file(root() + "/key.pem", first_key);
    store.UninstallServerCertificate();
    EXPECT_TRUE(exists_at(root() + "/key.pem"));
}

TEST_F(CertStorageSandboxTest, ClientCertificatesAreInstalledReplacedAndRemoved) {
    if (!inside()) {
        return;
    }
    // Both folders are made beforehand, so this test depends on the handling of the certificates
    // and not on the store creating its folders.
    test_support::make_directory(root(), 01771);
    test_support::make_directory(root() + "/client");
    CCertStorage store(root());
    const TestIdentity first = TestIdentity::SelfSigned(CertSpec());
    first.cert.WritePem(source() + "/first.pem");
    store.InstallClientCertificateFromFile(source() + "/first.pem");
    const std::string fingerprint = sha1_fingerprint(first.cert);
    EXPECT_TRUE(store.HasClientCertificate(fingerprint));
    // Installing the same file a second time is refused because the fingerprint is already known.
    EXPECT_EQ(
        what_of([&] { store.InstallClientCertificateFromFile(source() + "/first.pem"); }),
        "Certificate with provided fingerprint already exists in storage.\n--tr:Failed to install new client "
        "certificate");

    // A replacement installs the new certificate, re-encoded, and removes the old one.
    const TestIdentity second = TestIdentity::SelfSigned(CertSpec());
    // The second argument names the certificate to be replaced, not the new one.
    store.UpdateClientCertificate(crypto::openssl::CX509::CreateFromPem(second.cert.Pem()), fingerprint);
    EXPECT_FALSE(store.HasClientCertificate(fingerprint));
    // The store picks the file name itself, so the test lists the folder instead of expecting a
    // certain name. Exactly one entry shows that the old file went away too.
    const std::vector<std::string> files = folder_entries(root() + "/client");
    ASSERT_EQ(files.size(), 1u);
    expect_owned(root() + "/client/" + files[0], 0640);
    EXPECT_EQ(read_file(root() + "/client/" + files[0]), second.cert.Pem());

    // The same certificate again: nothing to do. An old one that is not there: refused before
    // the new one is installed.
    test_support::log_capture_t capture;
    // Here the fingerprint to replace is also that of the new certificate. Removing it after an
    // install would take out the very certificate that should stay, so the call only warns and
    // returns.
    store.UpdateClientCertificate(crypto::openssl::CX509::CreateFromPem(second.cert.Pem()),
                                  sha1_fingerprint(second.cert));
    EXPECT_TRUE(has_text(capture.bodies(),
                         "WARN|New and old certificates have the same fingerprint, no update required"));
    const TestIdentity third = TestIdentity::SelfSigned(CertSpec());
    third.cert.WritePem(source() + "/third.pem");
    // "0000" matches no stored certificate. The two checks after this prove the order: had the
    // third certificate been installed before the old one was looked up, it would be trusted and
    // the folder would hold two files.
    EXPECT_EQ(what_of([&] { store.UpdateClientCertificateFromFile(source() + "/third.pem", "0000"); }),
              "Certificate with provided fingerprint doesn't exist in the storage.\n--tr:Failed to update "
              "client certificate");
    EXPECT_FALSE(store.HasClientCertificate(sha1_fingerprint(third.cert)));
    EXPECT_EQ(folder_entries(root() + "/client").size(), 1u);
    // The folder now holds the second and the third certificate, so the removal below can show
    // that it takes out only the one named.
    store.InstallClientCertificateFromFile(source() + "/third.pem");

    // Fingerprints are exact: a lower-case one names nothing.
    std::string lower = sha1_fingerprint(third.cert);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(has_text(what_of([&] { store.UninstallClientCertificate(lower); }),
                         "Certificate with provided fingerprint doesn't exist in the storage."));
    store.UninstallClientCertificate(sha1_fingerprint(third.cert));
    EXPECT_FALSE(store.HasClientCertificate(sha1_fingerprint(third.cert)));
    EXPECT_EQ(folder_entries(root() + "/client").size(), 1u);
}

TEST_F(CertStorageSandboxTest, AnInstallMakesTheFoldersItNeedsWithTheStoresOwnerAndModes) {
    if (!inside()) {
        return;
    }
    const TestIdentity identity = TestIdentity::SelfSigned(CertSpec());
    const auto certificate = crypto::openssl::CX509::CreateFromPem(identity.cert.Pem());
    struct Case {
        const char* name;
        bool store_made;  // by the construction's reload; then removed again when false
    };
    // The two cases differ in what is missing at the install: only the client folder, or the
    // store's folder as well.
    const Case cases[] = {{"the client folder not made yet", true}, {"the store's folder gone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so the same certificate can be installed again
        // without being refused as a duplicate. The quotes keep a path with spaces in one
        // argument.
        ASSERT_EQ(std::system(("rm -rf '" + root() + "'").c_str()), 0);
        CCertStorage store(root());  // makes the store's folder only
        if (!c.store_made) {
            // rmdir removes only an empty directory, so its success also proves that the
            // construction made no client folder.
            ASSERT_EQ(::rmdir(root().c_str()), 0);
        }
        store.InstallClientCertificate(certificate);
        expect_owned(root(), 01771);
        expect_owned(root() + "/client", 0755);
        const std::vector<std::string> files = folder_entries(root() + "/client");
        ASSERT_EQ(files.size(), 1u);
        expect_owned(root() + "/client/" + files[0], 0640);
        EXPECT_EQ(folder_entries(root()), std::vector<std::string>{"client"});
        // A second store object reads the directory afresh, so the certificate must be on disk and
        // not just in the memory of the store that installed it.
        EXPECT_TRUE(CCertStorage(root()).HasClientCertificate(sha1_fingerprint(identity.cert)));
    }

    // Something else where the store's folder belongs is left alone.
    ASSERT_EQ(std::system(("rm -rf '" + root() + "'").c_str()), 0);
    // The store is constructed while the path is still free, and the file takes the folder's place
    // afterwards. The install thus has to examine the path itself and cannot rely on what the
    // construction found.
    CCertStorage store(root());
    ASSERT_EQ(::rmdir(root().c_str()), 0);
    test_support::write_file(root(), "not a folder");
    EXPECT_EQ(what_of([&] { store.InstallClientCertificate(certificate); }),
              "Certificate storage is not a directory.\n--tr:Failed to install new client certificate");
    EXPECT_EQ(read_file(root()), "not a folder");
}

// The store's folders made while its group is missing (a machine where the group comes later):
// the install fails, and the first one after the group exists gives them the store's owner.
TEST_F(CertStorageSandboxTest, FoldersMadeWithoutTheStoresGroupGetItAtTheNextInstall) {
    // Checks the sandbox directly instead of calling inside(), which would add the group that must
    // be missing here.
    if (!test_support::in_sandbox()) {
        return;
    }
    const TestIdentity identity = TestIdentity::SelfSigned(CertSpec());
    const auto certificate = crypto::openssl::CX509::CreateFromPem(identity.cert.Pem());
    struct Case {
        const char* name;
        bool store_made;  // by the construction's reload; otherwise by the failing install
    };
    const Case cases[] = {{"the store's folder made by the construction", true},
                          {"both folders made by the failing install", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(("rm -rf '" + root() + "'").c_str()), 0);
        // The first case relies on a system without the group, the second on the groupdel that
        // ends the first.
        ASSERT_EQ(::getgrnam("kavor-grp-certs"), nullptr);
        CCertStorage store(root());
        if (!c.store_made) {
            ASSERT_EQ(::rmdir(root().c_str()), 0);
        }
        // The construction succeeded without the group; the install is what needs it. The message
        // grows outward: the failed lookup, the group object built on it, then the install.
        EXPECT_EQ(what_of([&] { store.InstallClientCertificate(certificate); }),
                  "No group found with name: [kavor-grp-certs]\n--tr:Unable to create CGroupInfo for group "
                  "name: [kavor-grp-certs].\n--tr:Failed to install new client certificate");

        ASSERT_EQ(std::system("groupadd --system kavor-grp-certs"), 0);
        // Read again in each case, since the group is created anew and need not get the same id.
        gid_ = ::getgrnam("kavor-grp-certs")->gr_gid;
        // The same store object and certificate as in the failed attempt. Success here, with a
        // single file below, shows that the failure left neither a file nor a remembered
        // fingerprint that would make this a duplicate.
        store.InstallClientCertificate(certificate);
        expect_owned(root(), 01771);
        expect_owned(root() + "/client", 0755);
        const std::vector<std::string> files = folder_entries(root() + "/client");
        ASSERT_EQ(files.size(), 1u);
        expect_owned(root() + "/client/" + files[0], 0640);
        ASSERT_EQ(std::system("groupdel kavor-grp-certs"), 0);
    }
}

TEST_F(CertStorageSandboxTest, OperationsOnADirectory) {
    if (!inside()) {
        return;
    }
    const std::string directory = folder_.path() + "/convert";
    test_support::make_directory(directory);
    const TestIdentity identity = TestIdentity::SelfSigned(CertSpec());
    test_support::write_pkcs12(identity, directory + "/cert.p12");
    test_support::write_file(directory + "/key.pem", "stray");
    // A lone key.pem is enough to block the conversion, even with no cert.pem and with content
    // that is no key, so nothing that might be a key is overwritten.
    EXPECT_TRUE(has_text(what_of([&] { CCertStorage::ConvertPkcs12ToPem(directory); }),
                         "Conversion is not possible because a PEM certificate was also detected"));
    ::unlink((directory + "/key.pem").c_str());
    // With the stray key gone, the conversion replaces the bundle by a PEM pair that has the same
    // owner and modes as an installed one.
    CCertStorage::ConvertPkcs12ToPem(directory);
    EXPECT_FALSE(exists_at(directory + "/cert.p12"));
    expect_owned(directory + "/cert.pem", 0644);
    expect_owned(directory + "/key.pem", 0640);
    EXPECT_EQ(crypto::openssl::CX509::CreateFromPem(read_file(directory + "/cert.pem"))->GetSha1Thumbprint(),
              sha1_fingerprint(identity.cert));

    const std::string target = folder_.path() + "/target";
    // The target folder does not exist yet, and the copy refuses rather than creating it.
    EXPECT_EQ(what_of([&] {
                  CCertStorage::CopyServerCertificate(directory, target, "c.pem", "k.pem", 65534, 65534);
              }),
              "Target storage " + target + " is not exist");
    test_support::make_directory(target);
    // The result tells whether anything was written: true for this first copy, false when both
    // files already match, true again once k.pem has been altered.
    EXPECT_TRUE(CCertStorage::CopyServerCertificate(directory, target, "c.pem", "k.pem", 65534, 65534));
    for (const char* name : {"/c.pem", "/k.pem"}) {
        struct stat status {};
        ASSERT_EQ(::lstat((target + name).c_str(), &status), 0);
        // Under the caller's names both files get 0640, the certificate included, unlike the 0644
        // of the store's cert.pem.
        EXPECT_EQ(status.st_mode & 07777, 0640u) << name;
        EXPECT_EQ(status.st_uid, 65534u) << name;
    }
    EXPECT_EQ(read_file(target + "/k.pem"), read_file(directory + "/key.pem"));
    EXPECT_FALSE(CCertStorage::CopyServerCertificate(directory, target, "c.pem", "k.pem", 65534, 65534));
    // Only the key differs now while the certificate still matches, so one changed file is enough
    // to trigger a copy.
    test_support::write_file(target + "/k.pem", "changed");
    EXPECT_TRUE(CCertStorage::CopyServerCertificate(directory, target, "c.pem", "k.pem", 65534, 65534));
    EXPECT_EQ(read_file(target + "/k.pem"), read_file(directory + "/key.pem"));

    // The owner is set on the store's own names only: the directory, its pair and the client
    // folder's entries; other files in the directory keep theirs.
    test_support::make_directory(target + "/client");
    test_support::write_file(target + "/client/a.pem", "a");
    test_support::write_file(target + "/key.pem", "k");
    // The empty name stands for the target directory itself. All four entries start with a foreign
    // owner, so a match afterwards can only come from the call under test.
    for (const char* name : {"", "/client", "/client/a.pem", "/key.pem"}) {
        ASSERT_EQ(::lchown((target + name).c_str(), 65534, 65534), 0) << name;
    }
    CCertStorage::SetOwnerAndGroup(target, 0, gid_);
    for (const char* name : {"", "/client", "/client/a.pem", "/key.pem"}) {
        struct stat status {};
        ASSERT_EQ(::lstat((target + name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_uid, 0u) << name;
        EXPECT_EQ(status.st_gid, gid_) << name;
    }
    // k.pem has belonged to 65534 since the copy and is not one of the store's names, so it must
    // be untouched.
    struct stat other {};
    ASSERT_EQ(::lstat((target + "/k.pem").c_str(), &other), 0);
    EXPECT_EQ(other.st_uid, 65534u);
}

TEST_F(CertStorageSandboxTest, PregeneratedPairBecomesTheServerCertificate) {
    if (!inside()) {
        return;
    }
    test_support::make_directory(root(), 01771);
    test_support::make_directory(root() + "/client");
    CCertStorage store(root());
    EXPECT_FALSE(store.HasPregeneratedCertificate());
    const TestIdentity pregenerated = TestIdentity::SelfSigned(CertSpec());
    // Goes into a subfolder named "pregenerated" and leaves the place of the server pair empty.
    store.SavePregeneratedCertificate(pair_of(pregenerated));
    EXPECT_TRUE(store.HasPregeneratedCertificate());
    expect_owned(root() + "/pregenerated/key.pem", 0640);
    // With no server pair installed, the store answers with the fingerprint of the pregenerated
    // one.
    EXPECT_EQ(store.GetServerFingerprint(), sha1_fingerprint(pregenerated.cert));

    // A separate store object has to find the pregenerated pair on disk, as a later process would.
    // Installing it moves the pair to cert.pem and key.pem and removes the subfolder, while the
    // fingerprint stays the same.
    CCertStorage other(root());
    other.InstallPregeneratedCertificate();
    EXPECT_FALSE(exists_at(root() + "/pregenerated"));
    expect_owned(root() + "/cert.pem", 0644);
    EXPECT_EQ(other.GetServerFingerprint(), sha1_fingerprint(pregenerated.cert));
}

}  // namespace
