// CCertStorage: the service's certificate store, one directory R ("/etc/kavor/certs" in the
// service) holding the server's certificate and key, the trusted client certificates and an
// optional pregenerated pair:
//
//   R               the store, made 01771          root:"kavor-grp-certs"
//   R/cert.pem      server certificate, 0644       R/key.pem   its unencrypted key, 0640
//   R/cert.p12      server pair as PKCS#12 without password, 0640; preferred over the PEM pair
//   R/client        one PEM file per trusted client certificate, cert_<guid>.pem, 0640; made 0755
//   R/pregenerated  cert.pem and key.pem of a pair made ahead of time
//
//   auto store = boost::make_shared<CCertStorage>();         // loads both sides at construction
//   store->HasClientCertificate("3F0A...");                  // 40 upper-case hex digits
//   store->ReloadServerCertificate();                        // true when the loaded file changed
//   store->InstallClientCertificateFromFile("/tmp/hqs.pem");
//
// Fingerprints are the SHA-1 of a certificate's DER form, 40 upper-case hexadecimal digits;
// the table compares them exactly (case-sensitive). Every file the store writes is first written
// under a fresh name with its final mode, owner and group set on its descriptor, then moved in
// place, so no key is readable by others at any moment. Owner root and the group are set when
// the process runs as root (the group looked up by name: posix::CGroupInfo's "No group found
// with name: [kavor-grp-certs]" when it is missing); another user keeps its own files. A server
// pair is taken only when its key belongs to its certificate, from files and from the folder alike.
//
// Failures are exceptions with the texts named at each operation. The replacements the command
// line makes (replace_server_certificate, UpdateClientCertificate*) check what they are given
// and what they replace before they change anything; the other operations roll nothing back,
// so a failed step can leave files written by the steps before it.
//
// Thread-safety: all operations may be called from several threads; the server mutex
// (recursive) guards the server pair, the buffered pair and the loaded file, the client mutex
// the client table; when both are held the server mutex is taken first. Held by shared pointer
// (made with make_shared); instances in different processes share only the files.
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/pkcs12.h"

// The server pair in memory; either member may be empty.
struct SCertAndPrivateKey {
    boost::shared_ptr<crypto::openssl::CX509> certificate;
    boost::shared_ptr<crypto::openssl::CEvpPrivateKey> key;
};

// The operations of the store, in their slot order.
class ICertStorage {
public:
    // Installs a copy of the PEM file as a new client certificate, making R (01771) and R/client
    // (0755) first when they are missing. Known fingerprint: "Certificate with provided
    // fingerprint already exists in storage."; every failure gets the trace line "Failed to
    // install new client certificate".
    virtual void InstallClientCertificateFromFile(const std::string& path) = 0;
    // The same for a certificate in memory, written re-encoded as PEM.
    virtual void InstallClientCertificate(const boost::shared_ptr<crypto::openssl::CX509>& certificate) = 0;
    // Deletes the certificate's file and forgets it. Unknown: "Certificate with provided
    // fingerprint doesn't exist in the storage."; trace line "Failed to uninstall client
    // certificate".
    virtual void UninstallClientCertificate(const std::string& fingerprint) = 0;
    // Installs the PKCS#12 file as R/cert.p12, never over an existing one; trace line "Failed to
    // install server certificate".
    virtual void InstallServerCertificateFromPkcs12(const std::string& path) = 0;
    // Installs the PEM pair as R/cert.pem and R/key.pem, never over existing ones; trace line
    // "Failed to install server certificate".
    virtual void InstallServerCertificateFromPem(const std::string& certificate_path,
                                                 const std::string& key_path) = 0;
    // Writes the pair as R/cert.pem and R/key.pem. Without `force` an existing R/cert.pem is
    // kept ("Skipping server certificate installation, it already exists (force = false).")
    // and the result is false.
    virtual bool InstallServerCertificate(const boost::shared_ptr<SCertAndPrivateKey>& pair, bool force) = 0;
    // Removes R/cert.p12, and R/cert.pem with R/key.pem; the pair in memory becomes empty.
    // Trace line "Failed to uninstall server certificate".
    virtual void UninstallServerCertificate() = 0;
    // Replaces the client certificate of the old fingerprint (letter case aside) by the new
    // one: an old fingerprint the store lacks is refused before anything is installed
    // ("Certificate with provided fingerprint doesn't exist in the storage."); a new certificate
    // that is installed already (a replace that stopped half way) is kept and the old one still
    // removed. Equal fingerprints change nothing. Trace line "Failed to update client
    // certificate".
    virtual void UpdateClientCertificateFromFile(const std::string& path,
                                                 const std::string& old_fingerprint) = 0;
    virtual void UpdateClientCertificate(const boost::shared_ptr<crypto::openssl::CX509>& certificate,
                                         const std::string& old_fingerprint) = 0;
    // Rebuilds the client table from R/client, creating R (01771) or, when R exists, R/client
    // (0755) when missing. Every certificate file of the folder is trusted afterwards, whatever
    // else it holds; an entry that is not a certificate (or cannot be read) still fails the
    // reload, naming the entry, with the trace line "Failed to update client certificate".
    virtual void ReloadClientCertificates() = 0;
    // None: "Failed to get server fingerprint: incorrect state.".
    virtual std::string GetServerFingerprint() = 0;
    // Whether the fingerprint is trusted. The client folder is looked at first (its entries'
    // names, inodes, sizes and times, no file read): when it changed since the table was read
    // - by this process or another - the table is read again (ReloadClientCertificates; a
    // failure is logged and the certificates read stay trusted), so a certificate taken out of
    // the folder is no longer trusted from the next question on. GetClientCertificate and the
    // replacements look at the folder the same way.
    virtual bool HasClientCertificate(const std::string& fingerprint) = 0;
    // A new container of the server pair (no password); empty without a server certificate.
    virtual boost::shared_ptr<crypto::openssl::CPkcs12> GetServerPkcs12() = 0;
    // A server certificate in memory, or a buffered one (FIPS mode).
    virtual bool HasServerCertificate() = 0;
    virtual boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() = 0;
    virtual boost::shared_ptr<crypto::openssl::CEvpPrivateKey> GetServerPrivateKey() = 0;
    // The pair itself (shared), possibly empty.
    virtual boost::shared_ptr<SCertAndPrivateKey> GetServerCertificateAndKey() = 0;
    virtual const std::string& GetStorageDirectory() const = 0;
    // In FIPS mode, after the switch: makes the OpenSSL objects of the buffered pair (when no
    // certificate is in memory), then reloads the client table. "The buffered server certificate
    // is not initialized"; every failure gets the message line "Failed to decode server
    // certificate".
    virtual void DecodeBufferedServerCertificate() = 0;
    // Loads the server pair again when the folder's pair changed since it was last looked at:
    // another form (R/cert.p12 in place of the PEM pair or back), or another file or new times
    // of one of its files ("Server certificate has been reloaded (updated)."), or a pair where
    // none was loaded ("... (new)."); true then. A pair that cannot be loaded (damaged, a key of
    // another certificate) or that has gone leaves the one in use as it is: logged once, false.
    virtual bool ReloadServerCertificate() = 0;
    // The stored certificate of the fingerprint, read from its file; empty when the fingerprint
    // is not in the table ("Failed to look for client certificate." when its file fails). The
    // folder is looked at first, as HasClientCertificate does.
    virtual boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(
        const std::string& fingerprint) = 0;
    // R/pregenerated/cert.pem and key.pem both exist.
    virtual bool HasPregeneratedCertificate() = 0;
    // Replaces the server pair by the pregenerated one and deletes R/pregenerated.
    virtual void InstallPregeneratedCertificate() = 0;
    // Writes the pair into R/pregenerated (made when missing) and takes it as the server pair.
    virtual void SavePregeneratedCertificate(const boost::shared_ptr<SCertAndPrivateKey>& pair) = 0;

protected:
    ~ICertStorage() = default;
};

class CCertStorage final : public ICertStorage {
public:
    // The server pair as plain data, for FIPS mode: the PKCS#12 container is parsed before the
    // switch, the OpenSSL objects made after it. Empty when either member is.
    struct SBufferedCertAndPrivateKey {
        std::vector<unsigned char> certificate_der;
        std::string key_pem;
        bool empty() const { return certificate_der.empty() || key_pem.empty(); }
    };

    static constexpr const char* kDefaultDirectory = "/etc/kavor/certs";
    // The system group that owns the store's files.
    static constexpr const char* kGroupName = "kavor-grp-certs";

    // Loads the server pair, then the client table; a failure of either is logged ("Exception
    // during certificate storage initialization") and the store is made anyway. A failed server
    // load skips the client table. In FIPS mode a R/cert.p12 is only buffered.
    explicit CCertStorage(const std::string& root = kDefaultDirectory, bool fips_mode = false);

    void InstallClientCertificateFromFile(const std::string& path) override;
    void InstallClientCertificate(const boost::shared_ptr<crypto::openssl::CX509>& certificate) override;
    void UninstallClientCertificate(const std::string& fingerprint) override;
    void InstallServerCertificateFromPkcs12(const std::string& path) override;
    void InstallServerCertificateFromPem(const std::string& certificate_path,
                                         const std::string& key_path) override;
    bool InstallServerCertificate(const boost::shared_ptr<SCertAndPrivateKey>& pair, bool force) override;
    void UninstallServerCertificate() override;
    void UpdateClientCertificateFromFile(const std::string& path,
                                         const std::string& old_fingerprint) override;
    void UpdateClientCertificate(const boost::shared_ptr<crypto::openssl::CX509>& certificate,
                                 const std::string& old_fingerprint) override;
    void ReloadClientCertificates() override;
    std::string GetServerFingerprint() override;
    bool HasClientCertificate(const std::string& fingerprint) override;
    boost::shared_ptr<crypto::openssl::CPkcs12> GetServerPkcs12() override;
    bool HasServerCertificate() override;
    boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() override;
    boost::shared_ptr<crypto::openssl::CEvpPrivateKey> GetServerPrivateKey() override;
    boost::shared_ptr<SCertAndPrivateKey> GetServerCertificateAndKey() override;
    const std::string& GetStorageDirectory() const override { return root_; }
    void DecodeBufferedServerCertificate() override;
    bool ReloadServerCertificate() override;
    boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(const std::string& fingerprint) override;
    bool HasPregeneratedCertificate() override;
    void InstallPregeneratedCertificate() override;
    void SavePregeneratedCertificate(const boost::shared_ptr<SCertAndPrivateKey>& pair) override;

    // Replaces the server pair by the PEM certificate with the key at `key_path`, or by the
    // PKCS#12 file without password at `certificate_path` when `key_path` is empty. The new pair
    // is read and checked first: it parses, holds a certificate and a key, and the key belongs to
    // the certificate ("The private key in [%1] does not belong to the certificate in [%2]");
    // a file with a password is refused ("The PKCS#12 file [%1] is protected by a password: the
    // store takes only a file without one"). Then its files are written beside their targets and
    // renamed over them (the key before the certificate, whose change a running store waits
    // for), and the pair of the other form is removed. A failure before the renames leaves the
    // installed pair as it was. Trace line "Failed to install server certificate".
    void replace_server_certificate(const std::string& certificate_path, const std::string& key_path);

    // Converts D/cert.p12 into D/cert.pem and D/key.pem and removes it; nothing without one.
    // A PEM file beside it: "Conversion is not possible because a PEM certificate was also
    // detected". The state of any store object is not touched.
    static void ConvertPkcs12ToPem(const std::string& directory);
    // Copies S/cert.pem and S/key.pem to T/<certificate name> and T/<key name>, mode 0640, owner
    // uid and group gid; false (nothing written) when both targets hold the same content
    // already. "Target storage %1 is not exist", "Target storage %1 is not directory", "Source
    // cert %1 is not exist", "Source key %1 is not exist".
    static bool CopyServerCertificate(const std::string& source, const std::string& target,
                                      const std::string& certificate_name, const std::string& key_name,
                                      uid_t uid, gid_t gid);
    // Gives D, its server files, D/client and every entry of D/client to uid and gid where they
    // differ.
    static void SetOwnerAndGroup(const std::string& directory, uid_t uid, gid_t gid);

    // The file's text: "File does not exist.", "File is empty.", the open error; every failure
    // gets the message line "Reading certificate from file [%1] failed.".
    static std::string ReadCertificateFile(const std::string& path);
    // The file's bytes, at most 4096 ("Size of buffer [4096] less than file size [%2]"); the same
    // texts otherwise.
    static std::vector<unsigned char> ReadBinaryCertificateFile(const std::string& path);

private:
    struct client_entry_t {
        std::string fingerprint;
        std::string file_name;  // inside the client directory
    };
    // What the client folder looked like: the folder's and each entry's identity, size and
    // times, in directory order. `settled` when every change time was older than the margin
    // within which a later change could leave it unchanged (file times move by the clock's tick).
    struct file_state_t {
        std::string name;
        int error = 0;  // of its stat; the fields below are 0 then
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const file_state_t& other) const;
    };
    struct folder_state_t {
        file_state_t folder;
        std::vector<file_state_t> entries;
        bool settled = false;
        bool operator==(const folder_state_t& other) const {
            return folder == other.folder && entries == other.entries;
        }
    };
    static folder_state_t ReadFolderState(const std::string& path);
    // Which files make the server pair now: R/cert.p12, or R/cert.pem with R/key.pem, or none
    // (an empty `source`), with the state of each.
    struct server_files_t {
        std::string source;
        std::vector<file_state_t> files;
        bool operator==(const server_files_t& other) const {
            return source == other.source && files == other.files;
        }
    };
    server_files_t ReadServerFiles() const;

    // Loads the pair the folder holds now and notes its files as seen.
    void LoadServerCertificate();
    // Writes the pair into D under fresh names, then moves them to the targets (unless `force`
    // is false and the certificate target exists); owner and group set on both targets.
    static bool WriteServerCertificateFiles(const SCertAndPrivateKey& pair, const std::string& directory,
                                            const std::string& certificate_target,
                                            const std::string& key_target, bool force);
    // Writes `pem` as a new client file and enters it into the table under `fingerprint`;
    // exc::runtime_exc_t "Certificate with provided fingerprint already exists in storage." when
    // the table has it already.
    void StoreClientCertificate(const std::string& fingerprint, const std::string& pem);
    // The replacement UpdateClientCertificate describes, for `certificate` of `fingerprint`; only
    // the warning "New and old certificates have the same fingerprint, no update required" when
    // the two are the same, letter case aside.
    void ReplaceClientCertificate(const boost::shared_ptr<crypto::openssl::CX509>& certificate,
                                  const std::string& fingerprint, const std::string& old_fingerprint);
    // Reads the client table again when the client folder changed since it was read; a failure
    // is logged and the certificates read stay trusted.
    void RefreshClientCertificates();
    // The file name of a client or transient file: "cert_<new guid>.<extension>".
    std::string MakeClientFileName(const std::string& extension) const;

    const bool fips_mode_;
    const std::string root_;
    const std::string client_dir_;
    const std::string cert_p12_;
    const std::string cert_pem_;
    const std::string key_pem_;
    const std::string pregenerated_dir_;
    const std::string client_file_pattern_ = "cert_%1.%2";
    std::recursive_mutex server_mutex_;
    // The files the pair in use came from; none when it came from no file of the folder.
    boost::optional<server_files_t> loaded_files_;  // guarded by server_mutex_
    // The files of the last load, whether it succeeded or not: the folder as last looked at.
    boost::optional<server_files_t> seen_server_files_;       // guarded by server_mutex_
    boost::shared_ptr<SCertAndPrivateKey> server_;            // guarded by server_mutex_
    boost::shared_ptr<SBufferedCertAndPrivateKey> buffered_;  // guarded by server_mutex_
    std::mutex client_mutex_;
    std::map<std::string, client_entry_t> clients_;  // guarded by client_mutex_
    // The client folder as the table was read from it; none when it must be read again.
    boost::optional<folder_state_t> clients_state_;  // guarded by client_mutex_
};
