// CCertStorage: the service's certificate store, one directory ("/etc/kavor/certs" in the
// service): the server's "cert.pem" and "key.pem", and the trusted client certificates, one PEM
// file each, in "client":
//
//   auto store = boost::make_shared<CCertStorage>();         // loads both at construction
//   store->HasClientCertificate("3F0A...");                  // 40 upper-case hex digits
//   store->ReloadServerCertificate();                        // true when cert.pem changed
//
// This is what the command server needs of the store: loading and reloading the server pair
// and the client table. Installing certificates and the PKCS#12 and FIPS forms of the server
// pair come with the command-line tool.
//
// Fingerprints are compared exactly (case-sensitive). Thread-safety: all operations may be
// called from several threads; the server mutex (recursive) guards the server pair and the
// loaded file, the client mutex the client table; the client mutex is taken second when both
// are held. Held by shared pointer (made with make_shared).
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"

// The server pair in memory; either member may be empty.
struct SCertAndPrivateKey {
    boost::shared_ptr<crypto::openssl::CX509> certificate;
    boost::shared_ptr<crypto::openssl::CEvpPrivateKey> key;
};

class ICertStorage {
public:
    virtual bool HasServerCertificate() = 0;
    virtual boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() = 0;
    virtual boost::shared_ptr<crypto::openssl::CEvpPrivateKey> GetServerPrivateKey() = 0;
    // The fingerprint of the server certificate; none: "Failed to get server fingerprint:
    // incorrect state.".
    virtual std::string GetServerFingerprint() = 0;
    // Reloads the pair when "cert.pem" is newer than when it was loaded, or when it appeared;
    // true then ("Server certificate has been reloaded (updated)." / "(new).").
    virtual bool ReloadServerCertificate() = 0;
    // Rebuilds the client table from the "client" directory, creating the store's directories
    // when missing; failures get the trace line "Failed to update client certificate".
    virtual void ReloadClientCertificates() = 0;
    virtual bool HasClientCertificate(const std::string& fingerprint) = 0;
    // The stored certificate of the fingerprint, read from its file; empty when the fingerprint
    // is not in the table ("Failed to look for client certificate." when its file fails).
    virtual boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(
        const std::string& fingerprint) = 0;
    virtual const std::string& GetStorageDirectory() const = 0;

protected:
    ~ICertStorage() = default;
};

class CCertStorage : public ICertStorage {
public:
    static constexpr const char* kDefaultDirectory = "/etc/kavor/certs";
    // The system group that owns the store's files.
    static constexpr const char* kGroupName = "kavor-grp-certs";

    // Loads the server pair, then the client table; a failure of either is logged ("Exception
    // during certificate storage initialization") and the store is made anyway.
    explicit CCertStorage(const std::string& root = kDefaultDirectory, bool fips_mode = false);

    bool HasServerCertificate() override;
    boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() override;
    boost::shared_ptr<crypto::openssl::CEvpPrivateKey> GetServerPrivateKey() override;
    std::string GetServerFingerprint() override;
    bool ReloadServerCertificate() override;
    void ReloadClientCertificates() override;
    bool HasClientCertificate(const std::string& fingerprint) override;
    boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(const std::string& fingerprint) override;
    const std::string& GetStorageDirectory() const override { return root_; }

    // The file's text: "File does not exist.", "File is empty.", the open error; every failure
    // gets the message line "Reading certificate from file [%1] failed.".
    static std::string ReadCertificateFile(const std::string& path);

private:
    struct client_entry_t {
        std::string fingerprint;
        std::string file_name;  // inside the client directory
    };
    struct loaded_file_t {
        std::string path;
        timespec modified;
    };

    void LoadServerCertificate();

    const bool fips_mode_;
    const std::string root_;
    const std::string client_dir_;
    const std::string cert_pem_;
    const std::string key_pem_;
    std::recursive_mutex server_mutex_;
    boost::optional<loaded_file_t> loaded_file_;    // guarded by server_mutex_
    boost::shared_ptr<SCertAndPrivateKey> server_;  // guarded by server_mutex_
    std::mutex client_mutex_;
    std::map<std::string, client_entry_t> clients_;  // guarded by client_mutex_
};
