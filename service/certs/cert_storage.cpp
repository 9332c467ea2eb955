/*
 * Keeps a server certificate with its key, and the client certificates to be trusted, as files in
 * one folder, with copies in memory for the callers. A server pair comes from cert.p12 or else
 * from cert.pem with key.pem, passes the check that the key belongs to the certificate, and is
 * held in server_ under a recursive mutex. Client certificates are a table from fingerprint to
 * file name under a mutex of its own. New files are written in full under a transient name and
 * then renamed. Changes made by other processes are found by comparing file states noted before
 * the last read with fresh ones.
 */
#include "service/certs/cert_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_pem.h"
#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/files/whole_file.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/group_info.h"
#include "CommonLib/threads/posix_file.h"
#include "CommonLib/threads/posix_paths.h"

namespace {

using crypto::openssl::CX509;

logging::log_section_t& log() {
    return logging::general_section();
}

enum class path_kind_t { kMissing, kDirectory, kOther };

// Looks at the path itself with lstat, so a link is kOther even when it leads to a directory.
// Callers that ask for a directory therefore refuse a link to one.
path_kind_t kind_of(const std::string& path) {
    struct stat status {};
    // Every lstat failure ends here, not just an absent name: a path below a folder this process
    // may not search is reported as missing too.
    if (::lstat(path.c_str(), &status) != 0) {
        return path_kind_t::kMissing;
    }
    return S_ISDIR(status.st_mode) ? path_kind_t::kDirectory : path_kind_t::kOther;
}

// A link whose target is gone still exists by this test, so a later open of the same path may
// fail.
bool exists(const std::string& path) {
    return kind_of(path) != path_kind_t::kMissing;
}

// Strictly earlier: equal times give false. With 10 s 5 ns against 10 s 6 ns the seconds tie and
// the nanoseconds decide, giving true.
bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file's times come from a clock that moves by ticks (and by whole seconds on some file
// systems): a change made within this long after a time was read may leave it as it was.
constexpr time_t kFileTimeMarginSeconds = 2;

// Owns an open descriptor and closes it when it goes. A negative one is accepted and never closed,
// so callers can wrap the result of open at once and test get() afterwards. It cannot be copied,
// since two owners would close the same number twice.
class descriptor_t {
public:
    explicit descriptor_t(int fd) : fd_(fd) {}
    ~descriptor_t() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    descriptor_t(const descriptor_t&) = delete;
    descriptor_t& operator=(const descriptor_t&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The owner of what the store writes: root and the store's group, when this process may give
// files away (the service and the commands run as root). Another user keeps its own files.
struct owner_t {
    uid_t uid = 0;
    gid_t gid = 0;
};

// None means "leave the owner as it is", and that is the answer for every effective user but root.
// For root the group is looked up anew on each call, so the id is not kept from one write to the
// next.
boost::optional<owner_t> store_owner() {
    if (::geteuid() != 0) {
        return boost::none;
    }
    return owner_t{0, static_cast<gid_t>(posix::CGroupInfo(CCertStorage::kGroupName).GetGid())};
}

void set_owner(int fd, const std::string& path, const boost::optional<owner_t>& owner) {
    // Without an owner this does nothing. The change is made on the open descriptor, and the path
    // serves only the error text.
    if (owner && ::fchown(fd, owner->uid, owner->gid) != 0) {
        throw posix::errno_exc_t("chown(%1) has failed.", path, errno);
    }
}

// How the store makes each of its two folders, and what it says when something else is there.
struct folder_rule_t {
    // Set with fchmod after the directory is made, so the process's umask takes nothing away from
    // it.
    mode_t mode;
    const char* failure;  // "%1" the error's number, "%2" its text
    bool parents;         // the missing folders above it too
    const char* not_directory;
};

// Octal 01771 gives the owner and the group full access and lets others pass through without
// listing. The sticky bit means that a group member cannot remove or rename another user's files
// in it.
constexpr folder_rule_t kRootFolder{01771, "Failed to create a certificate storage directory. Error: [%1]%2",
                                    true, "Certificate storage is not a directory."};
// No parents are made for this one: the store's folder has to be there first, which is why both
// callers deal with the root before the client folder.
constexpr folder_rule_t kClientFolder{
    0755, "Failed to create a clients certificate storage directory. Error: [%1]%2", false,
    "Clients certificate storage is not a directory."};

// The directory at `path` opened without following a link, for changes made on the descriptor.
int open_directory(const std::string& path) {
    // O_NOFOLLOW concerns the last part of the path only: a link there makes the open fail, while
    // links higher up are still followed. The caller owns the descriptor that comes back.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw posix::errno_exc_t("Failed to open directory: " + path, errno);
    }
    return fd;
}

// Makes the directory, with its missing parents when the rule asks (those with the process's
// default mode). False when something was at `path` already (another process made it first).
bool create_directory(const std::string& path, const folder_rule_t& rule) {
    const char* const failure = rule.failure;
    if (rule.parents) {
        const boost::filesystem::path parent = boost::filesystem::path(path).parent_path();
        boost::system::error_code error;
        // A bare name such as "certs" has an empty parent path, so there is nothing above it to
        // make.
        if (!parent.empty()) {
            boost::filesystem::create_directories(parent, error);
        }
        if (error) {
            throw exc::runtime_exc_t(failure, std::to_string(error.value()), error.message());
        }
    }
    // Made closed to everyone but its owner. The rule's wider mode comes later, in
    // settle_new_directory, so nobody else can enter before that.
    if (::mkdir(path.c_str(), 0700) != 0) {
        // Copied at once, because the calls that build the error text may change errno.
        const int code = errno;
        if (code == EEXIST) {
            return false;
        }
        throw exc::runtime_exc_t(failure, std::to_string(code), std::string(std::strerror(code)));
    }
    return true;
}

// The mode, then the owner, of the directory just made, set on its descriptor, so a path swapped
// in meanwhile is never changed. A failure leaves the directory without them and is raised.
void settle_new_directory(const std::string& path, const folder_rule_t& rule) {
    const descriptor_t fd(open_directory(path));
    // Done for every user, unlike the change of owner below, which only root performs.
    if (::fchmod(fd.get(), rule.mode) != 0) {
        throw posix::errno_exc_t("chmod(%1) has failed.", path, errno);
    }
    set_owner(fd.get(), path, store_owner());
}

// The directory, made as create_directory and settle_new_directory make it; one that is there
// already fails as the creation fails.
void make_directory(const std::string& path, const folder_rule_t& rule) {
    if (!create_directory(path, rule)) {
        throw exc::runtime_exc_t(rule.failure, std::to_string(EEXIST), std::string(std::strerror(EEXIST)));
    }
    settle_new_directory(path, rule);
}

// The folder at `path` when it is missing, as make_directory makes it; something else at `path`
// fails as the rule says. A folder that is there (made by another process meanwhile, or by an
// earlier call that could not give it its owner, such as one made while the store's group was
// missing) is given the store's owner; its mode stays as it is.
void ensure_directory(const std::string& path, const folder_rule_t& rule) {
    if (kind_of(path) == path_kind_t::kMissing && create_directory(path, rule)) {
        settle_new_directory(path, rule);
        return;
    }
    // Looked at a second time on purpose. Between the first look and mkdir another process may
    // have made the path, in which case create_directory returned false, and what it made may be a
    // directory or something else.
    if (kind_of(path) != path_kind_t::kDirectory) {
        throw exc::runtime_exc_t(rule.not_directory);
    }
    const boost::optional<owner_t> owner = store_owner();
    if (!owner) {
        return;
    }
    // The owner is read and changed on one descriptor, so the folder that was examined is the
    // folder that is changed.
    const descriptor_t fd(open_directory(path));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        throw posix::errno_exc_t("Failed to get file information: " + path, errno);
    }
    // A folder that already has the right owner is left alone. A chown moves the folder's change
    // time, which ReadFolderState records, so a needless one on the client folder would make the
    // next refresh read every certificate again.
    if (status.st_uid != owner->uid || status.st_gid != owner->gid) {
        set_owner(fd.get(), path, owner);
    }
}

// A new file at `path` (never an existing one, never through a link) that holds `content`,
// with `mode` and `owner` set on its descriptor before the first byte is written, flushed to
// disk.
void write_new_file(const std::string& path, const std::string& content, mode_t mode,
                    const boost::optional<owner_t>& owner) {
    // The mask keeps only the owner's bits: 0640 and 0644 both start as 0600. O_EXCL makes an
    // existing name an error, so a file already there is never cut short or written into.
    const descriptor_t fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0600));
    if (fd.get() < 0) {
        throw posix::errno_exc_t("Failed to create file: " + path, errno);
    }
    // The owner comes before the mode. With the order turned round, the creator's own group could
    // open the file through the group bits, and a descriptor opened then would go on reading
    // whatever is written later.
    set_owner(fd.get(), path, owner);
    if (::fchmod(fd.get(), mode) != 0) {
        throw posix::errno_exc_t("fchmod has failed.", errno);
    }
    size_t written = 0;
    // One write may take only part of the data, so the loop goes on from where it stopped: if 4096
    // of 10000 bytes are taken, the next call gets the remaining 5904. Empty content skips the
    // loop and leaves an empty file.
    while (written < content.size()) {
        const ssize_t count = ::write(fd.get(), content.data() + written, content.size() - written);
        // A signal that arrived before any byte was written is no failure; the same range is tried
        // again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw posix::errno_exc_t("POSIX: Failed to write data to the file [%1].", path, errno);
        }
        written += static_cast<size_t>(count);
    }
    // The bytes have to be on disk before the caller renames the file. Otherwise a crash could
    // leave the final name pointing at a file without its content.
    if (::fsync(fd.get()) != 0) {
        throw posix::errno_exc_t("POSIX: Failed to flush file buffers. File: [%1].", path, errno);
    }
}

// Moves the written file to its place. Without `replace` an existing target stays as it is:
// the written file is removed and "Destination file already exists" raised.
void move_into_place(const std::string& written, const std::string& target, bool replace) {
    if (replace) {
        // Within one file system rename swaps the name in a single step: another process opening
        // the target gets the whole old file or the whole new one, never a gap between them.
        if (::rename(written.c_str(), target.c_str()) != 0) {
            throw posix::errno_exc_t("Failed to rename file [%1] to [%2].", written, target, errno);
        }
        return;
    }
    // The test for an existing target and the rename are one operation in the kernel. Calling
    // exists first and renaming after would leave a gap in which another process could create the
    // target and lose it.
    int result = ::renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // EINVAL is what a file system without the flag answers, ENOSYS a kernel without the call.
    // From here on the result and errno of link are the ones that are judged.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link fails on an existing target just as well.
        result = ::link(written.c_str(), target.c_str());
        if (result == 0) {
            ::unlink(written.c_str());
        }
    }
    if (result != 0) {
        // Saved before the unlink below, which may overwrite errno.
        const int code = errno;
        if (code == EEXIST) {
            ::unlink(written.c_str());
            throw exc::runtime_exc_t("Destination file already exists");
        }
        throw posix::errno_exc_t("Failed to rename file [%1] to [%2].", written, target, code);
    }
}

// The name is in the directory the caller passes, usually the target's own, because a rename works
// only within one file system. A new guid on each call keeps writers that run at the same time
// apart.
std::string transient_path(const std::string& directory) {
    return util::fs_combine_path(directory, guid::guid_t::Create().ToAStringNoBraces() + ".tmp");
}

// `content` as `target`, through a transient file "<new guid>.tmp" in `directory`.
void install_file(const std::string& directory, const std::string& target, const std::string& content,
                  mode_t mode, const boost::optional<owner_t>& owner, bool replace) {
    const std::string transient = transient_path(directory);
    // Content, mode and owner are all settled under the transient name, so the target name appears
    // only with a finished file behind it.
    write_new_file(transient, content, mode, owner);
    move_into_place(transient, target, replace);
}

// A transient file written beside its target, removed when it goes unless it was moved in place:
// a failed replacement leaves no copy of a key behind.
class transient_file_t {
public:
    transient_file_t(const std::string& directory, const std::string& content, mode_t mode,
                     const boost::optional<owner_t>& owner)
        : path_(transient_path(directory)) {
        // A destructor does not run for an object whose constructor threw, so a file left half
        // written has to be removed here.
        try {
            write_new_file(path_, content, mode, owner);
        } catch (...) {
            ::unlink(path_.c_str());
            throw;
        }
    }
    ~transient_file_t() {
        if (!moved_) {
            ::unlink(path_.c_str());
        }
    }
    transient_file_t(const transient_file_t&) = delete;
    transient_file_t& operator=(const transient_file_t&) = delete;

    // Renamed over `target`.
    void move_to(const std::string& target) {
        move_into_place(path_, target, true);
        // Set only after the rename went through. If it throws, the flag stays false and the
        // destructor removes the file.
        moved_ = true;
    }

private:
    const std::string path_;
    bool moved_ = false;
};

// The directory's entries (names, renames, removals) made durable.
void sync_directory(const std::string& path) {
    const descriptor_t fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushing a file does not cover the directory entry that names it. Without this step a crash
    // could bring back the names from before a rename.
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        throw posix::errno_exc_t("POSIX: Failed to flush file buffers. File: [%1].", path, errno);
    }
}

// A file that is already gone is an error here as well, so callers with an optional file test
// exists first.
void remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        throw posix::errno_exc_t("Failed to remove file: " + path, errno);
    }
}

// A pair whose key is not the certificate's fails every handshake that uses it: refused where it
// is read, naming both sources.
void check_key_belongs(const SCertAndPrivateKey& pair, const std::string& certificate_source,
                       const std::string& key_source) {
    if (!pair.certificate) {
        throw exc::runtime_exc_t("No certificate in file %1", certificate_source);
    }
    if (!pair.key) {
        throw exc::runtime_exc_t("No private key in file %1", key_source);
    }
    // OpenSSL answers 1 for a match, and a mismatch also leaves entries in the thread's error
    // queue. The result is kept and the queue emptied, so that a later OpenSSL call on this thread
    // does not report them as its own.
    const int belongs = ::X509_check_private_key(pair.certificate->GetX509(), pair.key->GetKey());
    ::ERR_clear_error();
    if (belongs != 1) {
        throw exc::runtime_exc_t("The private key in [%1] does not belong to the certificate in [%2]",
                                 key_source, certificate_source);
    }
}

SCertAndPrivateKey parse_pem_pair(const std::string& certificate_text, const std::string& key_text) {
    SCertAndPrivateKey pair;
    // The key is parsed first, so when both texts are bad the error is about the key. Whether the
    // two belong together is not tested here but in check_key_belongs, which load_pem_files calls
    // next.
    pair.key = crypto::openssl::PrivateKeyFromPem(key_text, boost::optional<std::string>());
    pair.certificate = CX509::CreateFromPem(certificate_text);
    return pair;
}

// The texts of both files and the pair they hold.
struct pem_files_t {
    std::string certificate_text;
    std::string key_text;
    SCertAndPrivateKey pair;
};

// Returns the texts along with the parsed pair so that installers write the very bytes that were
// checked. Reading the files a second time could pick up a change made in between.
pem_files_t load_pem_files(const std::string& certificate_path, const std::string& key_path) {
    try {
        pem_files_t files;
        files.certificate_text = CCertStorage::ReadCertificateFile(certificate_path);
        files.key_text = CCertStorage::ReadCertificateFile(key_path);
        files.pair = parse_pem_pair(files.certificate_text, files.key_text);
        check_key_belongs(files.pair, certificate_path, key_path);
        return files;
    } catch (const std::exception& e) {
        // No return follows, so this call has to leave by an exception. The same holds for the
        // other functions here that end in a rethrow.
        exc::rethrow_with_message("Failed to load server certificate from cert file %1 and key file %2",
                                  certificate_path, key_path, e);
    }
}

// A container whose integrity MAC opens with no password and with the empty one alike is not
// protected by one; one without a MAC is not either.
bool password_protected(const std::vector<unsigned char>& bytes) {
    // d2i_PKCS12 moves the pointer it is given past what it has read, hence a separate variable
    // that may be changed.
    const unsigned char* p = bytes.data();
    const std::unique_ptr<PKCS12, void (*)(PKCS12*)> container(
        ::d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())), &::PKCS12_free);
    bool protected_ = false;
    // Bytes that do not parse give a null container and skip the test, so the answer for them is
    // false. The caller then reports its own parse error instead of speaking of a password.
    if (container && ::PKCS12_mac_present(container.get()) == 1) {
        // Both checks have to fail before the container counts as protected; one that passes is
        // enough for the answer to be false.
        protected_ = ::PKCS12_verify_mac(container.get(), nullptr, 0) != 1 &&
                     ::PKCS12_verify_mac(container.get(), "", 0) != 1;
    }
    ::ERR_clear_error();
    return protected_;
}

// The container with its certificate and key, the key checked against the certificate.
boost::shared_ptr<crypto::openssl::CPkcs12> parse_pkcs12(const std::vector<unsigned char>& bytes,
                                                         const std::string& path) {
    try {
        boost::shared_ptr<crypto::openssl::CPkcs12> container;
        try {
            container = crypto::openssl::CPkcs12::FromDer(bytes, "");
        } catch (const std::exception&) {
            // Asked only after the container failed to open, to turn a general parse error into
            // one that tells the operator what to change. For any other cause the first error goes
            // on unchanged, and the outer handler adds the path to either of them.
            if (password_protected(bytes)) {
                throw exc::runtime_exc_t(
                    "The PKCS#12 file [%1] is protected by a password: the store takes only a file without "
                    "one",
                    path);
            }
            throw;
        }
        // Certificate and key come from one container, so the same path is named as the source of
        // both.
        check_key_belongs(SCertAndPrivateKey{container->GetCertificate(), container->GetPrivateKey()}, path,
                          path);
        return container;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load server certificate from file %1", path, e);
    }
}

SCertAndPrivateKey load_pkcs12_pair(const std::string& path) {
    std::vector<unsigned char> bytes;
    try {
        // Read in a try of its own so that a file that cannot be read is reported with the same
        // leading message as one that cannot be parsed.
        bytes = CCertStorage::ReadBinaryCertificateFile(path);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load server certificate from file %1", path, e);
    }
    const auto container = parse_pkcs12(bytes, path);
    return SCertAndPrivateKey{container->GetCertificate(), container->GetPrivateKey()};
}

// The SHA-1 thumbprint is the key of the client table. The source appears only in the error for a
// null certificate: a file's name, or "memory" when the certificate was passed in as an object.
std::string fingerprint_of(const boost::shared_ptr<CX509>& certificate, const std::string& source) {
    if (!certificate) {
        throw exc::runtime_exc_t("No certificate in file %1", source);
    }
    return certificate->GetSha1Thumbprint();
}

std::string read_whole(const std::string& path) {
    const descriptor_t fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw posix::errno_exc_t("Failed to open file: %1", path, errno);
    }
    std::string text;
    char block[1024];
    // Reads until read returns 0 instead of asking for the size beforehand, so a file that grows
    // meanwhile is still read to its end. A 2500-byte file arrives as 1024, 1024 and 452 bytes,
    // then 0.
    for (;;) {
        const ssize_t got = ::read(fd.get(), block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw posix::errno_exc_t("Failed to read file: " + path, errno);
        }
        if (got == 0) {
            return text;
        }
        text.append(block, static_cast<size_t>(got));
    }
}

// The file holds the same bytes as `text`; a file that cannot be read differs.
bool same_content(const std::string& text, const std::string& path) {
    try {
        // ReadCertificateFile throws for an empty file too, so an empty target counts as different
        // and CopyServerCertificate writes it again.
        return CCertStorage::ReadCertificateFile(path) == text;
    } catch (const std::exception& e) {
        log().error_with_exception(format_positional("Failed to read target file %1", path), e);
        return false;
    }
}

}  // namespace

// A text that comes back has at least one byte: missing, unreadable and empty files all throw,
// with the path added to the message. Parsers and installers can rely on that without a test of
// their own.
std::string CCertStorage::ReadCertificateFile(const std::string& path) {
    try {
        if (!exists(path)) {
            throw exc::runtime_exc_t("File does not exist.");
        }
        std::string text = read_whole(path);
        if (text.empty()) {
            throw exc::runtime_exc_t("File is empty.");
        }
        return text;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Reading certificate from file [%1] failed.", path, e);
    }
}

std::vector<unsigned char> CCertStorage::ReadBinaryCertificateFile(const std::string& path) {
    try {
        if (!exists(path)) {
            throw exc::runtime_exc_t("File does not exist.");
        }
        std::vector<unsigned char> bytes(4096);
        const uint64_t count =
            read_all_file(*posix::posix_file_t::OpenForRead(path), bytes.data(), bytes.size(), false);
        if (count == 0) {
            throw exc::runtime_exc_t("File is empty.");
        }
        // Cuts away the zero bytes that filled the rest of the buffer: 2300 bytes read leave a
        // vector of 2300, not 4096. The installers write this vector out as cert.p12, so its
        // length has to be the file's.
        bytes.resize(static_cast<size_t>(count));
        return bytes;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Reading certificate from file [%1] failed.", path, e);
    }
}

CCertStorage::CCertStorage(const std::string& root, bool fips_mode)
    : fips_mode_(fips_mode),
      root_(root),
      client_dir_(util::fs_combine_path(root, "client")),
      cert_p12_(util::fs_combine_path(root, "cert.p12")),
      cert_pem_(util::fs_combine_path(root, "cert.pem")),
      key_pem_(util::fs_combine_path(root, "key.pem")),
      pregenerated_dir_(util::fs_combine_path(root, "pregenerated")) {
    // A store that cannot be read does not stop the object from being made. The error is logged,
    // and the getters answer as they do for a store without a certificate.
    try {
        // A throw here skips the client certificates below. They are not lost: clients_state_ is
        // still unset then, so the first client lookup loads them through
        // RefreshClientCertificates.
        LoadServerCertificate();
        ReloadClientCertificates();
    } catch (const std::exception& e) {
        log().error_with_exception("Exception during certificate storage initialization", e);
    }
}

// ---- Server certificate --------------------------------------------------------------------

CCertStorage::server_files_t CCertStorage::ReadServerFiles() const {
    // Goes back with an empty source when the folder holds no usable pair. That is an ordinary
    // state, which LoadServerCertificate logs without raising an error.
    server_files_t pair;
    // The container wins over PEM files beside it, and PEM counts only when both files are there:
    // a cert.pem without its key.pem is treated as no pair.
    if (exists(cert_p12_)) {
        pair.source = cert_p12_;
    } else if (exists(cert_pem_) && exists(key_pem_)) {
        pair.source = cert_pem_;
    } else {
        return pair;
    }
    // Only the files of the chosen source are noted. While cert.p12 is present, a change of
    // cert.pem makes no difference and causes no reload.
    const std::vector<std::string> paths = pair.source == cert_p12_
                                               ? std::vector<std::string>{cert_p12_}
                                               : std::vector<std::string>{cert_pem_, key_pem_};
    for (const std::string& path : paths) {
        file_state_t file;
        file.name = path;
        // As the readers read it: through a link.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            // The error number becomes part of the state. A file that fails the same way twice
            // compares equal, and one that becomes readable shows up as a change.
            file.error = errno;
        } else {
            file.device = status.st_dev;
            file.inode = status.st_ino;
            file.size = status.st_size;
            file.modified = status.st_mtim;
            file.changed = status.st_ctim;
        }
        pair.files.push_back(std::move(file));
    }
    return pair;
}

// Also called by ReloadServerCertificate with the mutex already held, which works because the
// mutex is recursive.
void CCertStorage::LoadServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    logging::trace_fail_t trace(log(), "Loading server certificate");
    try {
        // Noted before the files are read, so that a change while they are read shows next time.
        const server_files_t files = ReadServerFiles();
        // Noted before the load is tried, whether or not it works out. A folder with a broken pair
        // is therefore tried once and then left alone until its files change, instead of being
        // parsed and logged on every call.
        seen_server_files_ = files;
        if (files.source == cert_p12_) {
            log().message("Server certificate found.");
            // In this mode the pair is turned into plain bytes and server_ is not touched.
            // DecodeBufferedServerCertificate makes the objects from them later; until then the
            // getters have no certificate, though HasServerCertificate already says there is one.
            if (fips_mode_) {
                const SCertAndPrivateKey pair = load_pkcs12_pair(cert_p12_);
                auto buffered = boost::make_shared<SBufferedCertAndPrivateKey>();
                buffered->certificate_der = pair.certificate->ToDer();
                buffered->key_pem =
                    crypto::openssl::PrivateKeyToPem(pair.key, boost::optional<std::string>());
                buffered_ = buffered;
            } else {
                // Assigned only once load_pkcs12_pair has returned, so a container that fails to
                // load leaves the pair in use as it was.
                server_ = boost::make_shared<SCertAndPrivateKey>(load_pkcs12_pair(cert_p12_));
                log().message("Server certificate was loaded, fingerprint: %1",
                              server_->certificate->GetSha1Thumbprint());
            }
            // Reached only after a successful load. Together with seen_server_files_ it tells
            // apart what was last looked at and what was last loaded.
            loaded_files_ = files;
        } else if (files.source == cert_pem_) {
            log().message("Server certificate and key found.");
            server_ = boost::make_shared<SCertAndPrivateKey>(load_pem_files(cert_pem_, key_pem_).pair);
            log().message("Server certificate was loaded, fingerprint: %1",
                          server_->certificate->GetSha1Thumbprint());
            loaded_files_ = files;
        } else {
            log().message("Server certificate was not found at %1", cert_p12_);
            // An empty folder clears this note but not server_, so a pair loaded earlier goes on
            // serving. ReloadServerCertificate reads the cleared note as "nothing was loaded".
            loaded_files_.reset();
        }
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load server certificate from file %1", cert_p12_, e);
    }
}

// True means that a new pair was loaded just now. No change, a failed load and an emptied folder
// all give false, and the pair in use stays in each of these cases.
bool CCertStorage::ReloadServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    // The usual way out, at the cost of a few stat calls and no parsing. A file replaced by a
    // rename has another inode, so it is noticed even with the same size and modification time.
    if (seen_server_files_ && *seen_server_files_ == ReadServerFiles()) {
        return false;
    }
    // Taken before the load, which may set or clear loaded_files_. Afterwards a first pair could
    // not be told from an updated one.
    const bool loaded_before = loaded_files_.has_value();
    try {
        LoadServerCertificate();
    } catch (const std::exception& e) {
        // Every handshake asks: the pair in use serves them until the folder holds one that loads.
        log().error_with_exception(
            "The server certificate of the store changed but was not loaded: the one in use stays", e);
        return false;
    }
    if (!loaded_files_) {
        if (loaded_before) {
            // Logged once for each removal: the load has noted the empty folder as seen, so the
            // next call finds no difference and returns early.
            log().warning("The server certificate was taken out of the store: the one in use stays");
        }
        return false;
    }
    log().message(loaded_before ? "Server certificate has been reloaded (updated)."
                                : "Server certificate has been reloaded (new).");
    return true;
}

void CCertStorage::DecodeBufferedServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    logging::trace_t trace(log(), "On FIPS mode enabled");
    try {
        // With a certificate already in server_ nothing is decoded, and the call comes down to the
        // client reload at the end.
        if (!server_ || !server_->certificate) {
            if (!buffered_ || buffered_->empty()) {
                throw exc::runtime_exc_t("The buffered server certificate is not initialized");
            }
            auto pair = boost::make_shared<SCertAndPrivateKey>();
            pair->certificate = CX509::CreateFromDer(buffered_->certificate_der);
            pair->key =
                crypto::openssl::PrivateKeyFromPem(buffered_->key_pem, boost::optional<std::string>());
            // Emptied only after both parts were parsed. Had either failed, the bytes would still
            // be here for another call; from now on server_ holds the pair.
            buffered_->certificate_der.clear();
            buffered_->key_pem.clear();
            server_ = pair;
            if (server_->certificate) {
                log().message("Server certificate was loaded [fips], fingerprint %1",
                              server_->certificate->GetSha1Thumbprint());
            }
        }
        ReloadClientCertificates();
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to decode server certificate", e);
    }
}

// True also while the pair exists only as buffered bytes. In that state GetServerCertificate still
// returns null and GetServerFingerprint throws, so true here is no promise that they will answer.
bool CCertStorage::HasServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    if (server_ && server_->certificate) {
        return true;
    }
    return buffered_ && !buffered_->empty();
}

boost::shared_ptr<CX509> CCertStorage::GetServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    // Null both before the first load and after an uninstall, which leaves a pair with an empty
    // certificate in server_.
    return server_ ? server_->certificate : nullptr;
}

boost::shared_ptr<crypto::openssl::CEvpPrivateKey> CCertStorage::GetServerPrivateKey() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    return server_ ? server_->key : nullptr;
}

// Gives both parts from one moment. A replacement assigns another pair to server_ and does not
// alter this one, so a holder keeps a matching certificate and key. Two separate calls for
// certificate and key could fall on either side of a replacement.
boost::shared_ptr<SCertAndPrivateKey> CCertStorage::GetServerCertificateAndKey() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    return server_;
}

// Also called by the install methods while they hold the mutex, which is one more reason for it to
// be recursive.
std::string CCertStorage::GetServerFingerprint() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    if (!server_ || !server_->certificate) {
        throw exc::runtime_exc_t("Failed to get server fingerprint: incorrect state.");
    }
    return server_->certificate->GetSha1Thumbprint();
}

boost::shared_ptr<crypto::openssl::CPkcs12> CCertStorage::GetServerPkcs12() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    if (!server_ || !server_->certificate) {
        return nullptr;
    }
    return boost::make_shared<crypto::openssl::CPkcs12>(server_->certificate, server_->key);
}

// Takes no lock and touches no member, as the conversion of a plain directory uses it too. A
// caller that shares the targets with other threads holds the mutex itself.
bool CCertStorage::WriteServerCertificateFiles(const SCertAndPrivateKey& pair, const std::string& directory,
                                               const std::string& certificate_target,
                                               const std::string& key_target, bool force) {
    const logging::log_indent_t indent;
    try {
        const boost::optional<owner_t> owner = store_owner();
        const std::string certificate_transient =
            util::fs_combine_path(directory, guid::guid_t::Create().ToAStringNoBraces() + ".tmp");
        const std::string key_transient =
            util::fs_combine_path(directory, guid::guid_t::Create().ToAStringNoBraces() + ".tmp");
        // The certificate is public and readable by everyone; the key below gets 0640, which
        // leaves it to the owner and the group. Both are complete on disk before either target
        // changes, so a full disk leaves the old pair whole.
        write_new_file(certificate_transient, pair.certificate->ToPem(), 0644, owner);
        write_new_file(key_transient,
                       crypto::openssl::PrivateKeyToPem(pair.key, boost::optional<std::string>()), 0640,
                       owner);
        // The certificate's presence alone decides. In this case the transient files are removed
        // again and false is returned, with the content of the targets unchanged.
        if (!force && exists(certificate_target)) {
            log().warning("Skipping server certificate installation, it already exists (force = false).");
            remove_file(certificate_transient);
            remove_file(key_transient);
            // The files that stay are given to the store's owner all the same.
            for (const std::string& target : {certificate_target, key_target}) {
                if (owner && exists(target)) {
                    posix::set_file_owner(target, owner->uid, owner->gid);
                }
            }
            return false;
        }
        move_into_place(certificate_transient, certificate_target, true);
        move_into_place(key_transient, key_target, true);
        return true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to install server certificate", e);
    }
}

bool CCertStorage::InstallServerCertificate(const boost::shared_ptr<SCertAndPrivateKey>& pair, bool force) {
    log().message("Installing PEM server certificate");
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    const bool installed = WriteServerCertificateFiles(*pair, root_, cert_pem_, key_pem_, force);
    if (installed) {
        // Only a pair that reached the disk goes into use. When the install was skipped, memory
        // keeps the pair it had, in line with the files that stayed.
        server_ = pair;
        log().message("Server certificate installed is {}", GetServerFingerprint());
    } else {
        log().message("Server certificate not installed.");
    }
    return installed;
}

void CCertStorage::InstallServerCertificateFromPkcs12(const std::string& path) {
    log().message("Installing server certificate and key from pkcs12 format. Path: {}", path);
    const logging::log_indent_t indent;
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    try {
        std::vector<unsigned char> bytes;
        try {
            bytes = ReadBinaryCertificateFile(path);
        } catch (const std::exception& e) {
            exc::rethrow_with_message("Failed to load server certificate from file %1", path, e);
        }
        const auto container = parse_pkcs12(bytes, path);
        // The same bytes that were parsed, never over an existing container.
        install_file(root_, cert_p12_, std::string(bytes.begin(), bytes.end()), 0640, store_owner(), false);
        // Set after the file is in place. An existing cert.p12 makes install_file throw before
        // this point, so the pair in use does not change.
        server_ = boost::make_shared<SCertAndPrivateKey>(
            SCertAndPrivateKey{container->GetCertificate(), container->GetPrivateKey()});
        log().message("Server certificate installed is {}", GetServerFingerprint());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to install server certificate", e);
    }
}

void CCertStorage::InstallServerCertificateFromPem(const std::string& certificate_path,
                                                   const std::string& key_path) {
    log().message("Installing PEM server certificate from path: {}. Key path: {}", certificate_path,
                  key_path);
    const logging::log_indent_t indent;
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    try {
        const pem_files_t files = load_pem_files(certificate_path, key_path);
        const boost::optional<owner_t> owner = store_owner();
        // The file's own text is installed, not the certificate encoded again, so anything else it
        // holds, such as further certificates, is kept. InstallServerCertificate differs here: it
        // writes what its objects encode to. An existing target is an error in both of these
        // calls.
        install_file(root_, cert_pem_, files.certificate_text, 0644, owner, false);
        install_file(root_, key_pem_, files.key_text, 0640, owner, false);
        server_ = boost::make_shared<SCertAndPrivateKey>(files.pair);
        log().message("Server certificate installed is {}", GetServerFingerprint());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to install server certificate", e);
    }
}

void CCertStorage::UninstallServerCertificate() {
    log().message("Uninstalling server certificate");
    const logging::log_indent_t indent;
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    try {
        if (exists(cert_p12_)) {
            remove_file(cert_p12_);
        }
        if (exists(cert_pem_)) {
            remove_file(cert_pem_);
            if (exists(key_pem_)) {
                remove_file(key_pem_);
            }
        }
        // An empty pair, not a null pointer: GetServerCertificateAndKey now returns an object
        // whose certificate and key are null, so its callers have to test the members as well.
        server_ = boost::make_shared<SCertAndPrivateKey>();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to uninstall server certificate", e);
    }
}

void CCertStorage::replace_server_certificate(const std::string& certificate_path,
                                              const std::string& key_path) {
    // An empty key path is how the caller says that the first path is a PKCS#12 container, which
    // carries its own key.
    const bool pkcs12 = key_path.empty();
    if (pkcs12) {
        log().message("Installing server certificate and key from pkcs12 format. Path: {}", certificate_path);
    } else {
        log().message("Installing PEM server certificate from path: {}. Key path: {}", certificate_path,
                      key_path);
    }
    const logging::log_indent_t indent;
    try {
        // Read and checked whole before the store is touched.
        SCertAndPrivateKey pair;
        std::string certificate_bytes;
        std::string key_text;
        if (pkcs12) {
            std::vector<unsigned char> bytes;
            try {
                bytes = ReadBinaryCertificateFile(certificate_path);
            } catch (const std::exception& e) {
                exc::rethrow_with_message("Failed to load server certificate from file %1", certificate_path,
                                          e);
            }
            const auto container = parse_pkcs12(bytes, certificate_path);
            pair = SCertAndPrivateKey{container->GetCertificate(), container->GetPrivateKey()};
            certificate_bytes.assign(bytes.begin(), bytes.end());
        } else {
            pem_files_t files = load_pem_files(certificate_path, key_path);
            pair = files.pair;
            certificate_bytes = std::move(files.certificate_text);
            key_text = std::move(files.key_text);
        }

        // Taken only now, so reading and checking the source files holds up no thread that wants
        // the current pair.
        std::lock_guard<std::recursive_mutex> lock(server_mutex_);
        const boost::optional<owner_t> owner = store_owner();
        if (pkcs12) {
            // The container takes precedence over a PEM pair beside it: once it is in place the
            // new pair is the store's, and the PEM files only lie beside it.
            transient_file_t container(root_, certificate_bytes, 0640, owner);
            container.move_to(cert_p12_);
            // The new container's name is made durable before the PEM files go. A crash in between
            // leaves either pair on disk, but never none.
            sync_directory(root_);
            for (const std::string& path : {cert_pem_, key_pem_}) {
                if (exists(path) && ::unlink(path.c_str()) != 0) {
                    // Only a warning, because ReadServerFiles prefers the container and does not
                    // look at PEM files beside it.
                    log().warning_with_exception(
                        "The replaced server certificate's file stays beside the new pair",
                        posix::errno_exc_t("Failed to remove file: " + path, errno));
                }
            }
        } else {
            // Both files are written in full before the first rename. A failure up to here leaves
            // the store as it was, and the destructors remove the transient copies.
            transient_file_t key(root_, key_text, 0640, owner);
            transient_file_t certificate(root_, certificate_bytes, 0644, owner);
            // The key goes first: a store reading the folder between the two renames finds the
            // old certificate with the new key, which it refuses as not belonging, and takes the
            // pair at the certificate's change. Should the certificate's rename fail, the old key
            // comes back.
            const std::string old_key = transient_path(root_);
            const bool kept = exists(key_pem_);
            // The hard link gives the old key a second name, so it outlives the rename that takes
            // its first one. If the link fails, nothing in the store has changed yet.
            if (kept && ::link(key_pem_.c_str(), old_key.c_str()) != 0) {
                throw posix::errno_exc_t("Failed to link file [%1] to [%2].", key_pem_, old_key, errno);
            }
            // Gone on every way out (after a rename back there is nothing left to remove).
            const std::unique_ptr<const std::string, void (*)(const std::string*)> old_key_removal(
                kept ? &old_key : nullptr, [](const std::string* path) { ::unlink(path->c_str()); });
            key.move_to(key_pem_);
            try {
                certificate.move_to(cert_pem_);
            } catch (...) {
                // With an old key its second name is renamed back over the new one. With none
                // before, the new key is removed, so that it does not stay without its
                // certificate.
                if (kept) {
                    ::rename(old_key.c_str(), key_pem_.c_str());
                } else {
                    ::unlink(key_pem_.c_str());
                }
                throw;
            }
            // Until the container goes it is the store's pair.
            if (exists(cert_p12_)) {
                // A failure here is raised, unlike the leftover PEM files in the other branch: a
                // container that stayed would win over the pair just installed.
                remove_file(cert_p12_);
            }
            sync_directory(root_);
        }
        // Memory follows the disk last. The noted file states are not renewed here, so the next
        // ReloadServerCertificate sees the change and reads the new files once more.
        server_ = boost::make_shared<SCertAndPrivateKey>(pair);
        log().message("Server certificate installed is {}", GetServerFingerprint());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to install server certificate", e);
    }
}

// ---- Pregenerated pair ---------------------------------------------------------------------

bool CCertStorage::HasPregeneratedCertificate() {
    // Both files are needed; a certificate without its key counts as no pregenerated pair.
    return exists(util::fs_combine_path(pregenerated_dir_, "cert.pem")) &&
           exists(util::fs_combine_path(pregenerated_dir_, "key.pem"));
}

void CCertStorage::SavePregeneratedCertificate(const boost::shared_ptr<SCertAndPrivateKey>& pair) {
    if (!exists(pregenerated_dir_)) {
        boost::system::error_code error;
        boost::filesystem::create_directories(pregenerated_dir_, error);
        if (error) {
            throw exc::runtime_exc_t(
                "Failed to create a pregenerated certificate storage directory. Error: [%1]%2",
                std::to_string(error.value()), error.message());
        }
        // Only a folder made by this call is given the owner. One that was there before keeps the
        // owner it has.
        const boost::optional<owner_t> owner = store_owner();
        if (owner) {
            const descriptor_t fd(
                ::open(pregenerated_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.get() < 0) {
                throw posix::errno_exc_t("Failed to open directory: " + pregenerated_dir_, errno);
            }
            set_owner(fd.get(), pregenerated_dir_, owner);
        }
    }
    log().message("Saving pre-gererated PEM server certificate");
    // Written with force, so an earlier pregenerated pair is replaced and the result needs no
    // test. The files lie in their own folder, where ReadServerFiles does not look.
    WriteServerCertificateFiles(*pair, pregenerated_dir_,
                                util::fs_combine_path(pregenerated_dir_, "cert.pem"),
                                util::fs_combine_path(pregenerated_dir_, "key.pem"), true);
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    // The pair serves from memory at once, though the store's own files are still the old ones
    // until InstallPregeneratedCertificate runs.
    server_ = pair;
    log().message("Pre-generated server certificate saved is {}", GetServerFingerprint());
}

void CCertStorage::InstallPregeneratedCertificate() {
    // Loaded and checked before anything is removed: a pregenerated pair that is missing or does
    // not match throws here and leaves the installed one alone.
    const auto pair = boost::make_shared<SCertAndPrivateKey>(
        load_pem_files(util::fs_combine_path(pregenerated_dir_, "cert.pem"),
                       util::fs_combine_path(pregenerated_dir_, "key.pem"))
            .pair);
    // Needed even though the install below overwrites PEM files: a cert.p12 left in the folder
    // would take precedence over them.
    UninstallServerCertificate();
    InstallServerCertificate(pair, true);
    // Last, so that a failure in the steps above keeps the pregenerated files and the whole call
    // can be repeated.
    util::fs_remove_tree(pregenerated_dir_);
}

// ---- Static operations on a directory ------------------------------------------------------

void CCertStorage::ConvertPkcs12ToPem(const std::string& directory) {
    logging::trace_t trace(log(), "Check and convert p12 cert to pem");
    const std::string p12 = util::fs_combine_path(directory, "cert.p12");
    const std::string pem = util::fs_combine_path(directory, "cert.pem");
    const std::string key = util::fs_combine_path(directory, "key.pem");
    if (exists(p12)) {
        log().message("Found p12 server certificate, convert it to pem");
        // One PEM file of the two is enough to refuse. The write below runs with force and would
        // otherwise replace it.
        if (exists(pem) || exists(key)) {
            throw exc::runtime_exc_t(
                "Conversion is not possible because a PEM certificate was also detected");
        }
        const SCertAndPrivateKey pair = load_pkcs12_pair(p12);
        WriteServerCertificateFiles(pair, directory, pem, key, true);
        // Removed only after both PEM files are in place. Until then the container is still the
        // pair the store reads, so a failed conversion loses nothing.
        remove_file(p12);
    }
    trace.ok();
}

// True when the pair was written, false when the target already held the same one, so a caller can
// tell whether a user of the target has to reload. The source has to be a PEM pair; a container
// there is not considered.
bool CCertStorage::CopyServerCertificate(const std::string& source, const std::string& target,
                                         const std::string& certificate_name, const std::string& key_name,
                                         uid_t uid, gid_t gid) {
    const path_kind_t target_kind = kind_of(target);
    if (target_kind == path_kind_t::kMissing) {
        throw exc::runtime_exc_t("Target storage %1 is not exist", target);
    }
    // A link to a directory ends up here too, since kind_of does not follow links.
    if (target_kind != path_kind_t::kDirectory) {
        throw exc::runtime_exc_t("Target storage %1 is not directory", target);
    }
    const std::string source_certificate = util::fs_combine_path(source, "cert.pem");
    const std::string source_key = util::fs_combine_path(source, "key.pem");
    if (!exists(source_certificate)) {
        throw exc::runtime_exc_t("Source cert %1 is not exist", source_certificate);
    }
    if (!exists(source_key)) {
        throw exc::runtime_exc_t("Source key %1 is not exist", source_key);
    }
    const std::string target_certificate = util::fs_combine_path(target, certificate_name);
    const std::string target_key = util::fs_combine_path(target, key_name);
    // Read once and used for both the comparison and the copy, so what was compared is what gets
    // written.
    const std::string certificate_text = ReadCertificateFile(source_certificate);
    const std::string key_text = ReadCertificateFile(source_key);
    // If just one of the two files is there, the comparison is skipped and both are written.
    if (exists(target_certificate) && exists(target_key)) {
        log().message("Target certificate and key already exist, checking for a match with source ones");
        // Both have to match. A renewed certificate over an unchanged key differs in the first
        // file, and then both files are written again.
        if (same_content(certificate_text, target_certificate) && same_content(key_text, target_key)) {
            log().message("Target certificate exists and it is equal to source one.");
            return false;
        }
        log().message("Target certificate does not match source one and will be rewritten.");
    }
    log().message("Coping certificate.");
    const owner_t owner{uid, gid};
    // The owner here is the caller's, not the store's, and is applied whatever user runs this. The
    // certificate gets 0640 like the key, so only that owner and group can read the copies.
    install_file(target, target_certificate, certificate_text, 0640, owner, true);
    install_file(target, target_key, key_text, 0640, owner, true);
    return true;
}

void CCertStorage::SetOwnerAndGroup(const std::string& directory, uid_t uid, gid_t gid) {
    log().message("Set owner and group for certs");
    const std::string client = util::fs_combine_path(directory, "client");
    std::vector<std::string> paths{directory, util::fs_combine_path(directory, "cert.p12"),
                                   util::fs_combine_path(directory, "cert.pem"),
                                   util::fs_combine_path(directory, "key.pem"), client};
    if (exists(client)) {
        DIR* dir = ::opendir(client.c_str());
        if (dir == nullptr) {
            throw posix::errno_exc_t("Failed to open directory: " + client, errno);
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, &::closedir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // The folder's own entry and its parent are left out; without this the parent's entry
            // would lead back to the store's folder.
            if (name != "." && name != "..") {
                paths.push_back(util::fs_combine_path(client, name));
            }
        }
    }
    for (const std::string& path : paths) {
        log().message("Set owner and group for %1", path);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            // Most stores lack some of these names, since a container and a PEM pair are
            // alternatives. What is not there is passed over without an error.
            continue;
        }
        if (status.st_uid != uid || status.st_gid != gid) {
            posix::set_file_owner(path, uid, gid);
        }
    }
}

// ---- Client certificates -------------------------------------------------------------------

bool CCertStorage::file_state_t::operator==(const file_state_t& other) const {
    // Size and modification time alone could miss a file put in place of another with both copied.
    // Device, inode and change time catch that, and the error number covers files that could not
    // be examined.
    return name == other.name && error == other.error && device == other.device && inode == other.inode &&
           size == other.size && same_time(modified, other.modified) && same_time(changed, other.changed);
}

CCertStorage::folder_state_t CCertStorage::ReadFolderState(const std::string& path) {
    // Read before any file is examined. A clock read afterwards would be later and could call a
    // file settled that changed while the folder was being listed.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Settled means that every change time lies more than two seconds back. With the clock at
    // 100.5 the limit is 98.5: a file changed at 98.4 passes, one changed at 99.0 makes the whole
    // state unsettled.
    const timespec settled_before{now.tv_sec - kFileTimeMarginSeconds, now.tv_nsec};
    folder_state_t state;
    state.settled = true;
    const auto take = [&](file_state_t& file, const struct stat& status) {
        file.device = status.st_dev;
        file.inode = status.st_ino;
        file.size = status.st_size;
        file.modified = status.st_mtim;
        file.changed = status.st_ctim;
        // Every change (a write, new times, a rename, a link) sets the change time from the
        // clock, so that time alone tells whether a later change could look like no change; the
        // modification time may be set to anything, one ahead of the clock included.
        state.settled = state.settled && earlier(status.st_ctim, settled_before);
    };
    state.folder.name = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // The state stays settled, so a client folder that is missing compares equal at each look
        // and causes no reload until it appears.
        state.folder.error = errno;
        return state;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        state.folder.error = errno;
        // A failure here says nothing lasting about the folder, so the state is marked unsettled
        // and is not relied on next time. On failure fdopendir has not taken over the descriptor,
        // which is why it is closed by hand.
        state.settled = false;
        ::close(fd);
        return state;
    }
    // closedir closes the descriptor as well; closing fd separately from here on would close it
    // twice.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, &::closedir);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        state.folder.error = errno;
        state.settled = false;
        return state;
    }
    take(state.folder, status);
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared again after every entry, because the calls in the loop may have set it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        file_state_t file;
        file.name = name;
        // As the reload reads it: through a link.
        if (::fstatat(fd, entry->d_name, &status, 0) != 0) {
            file.error = errno;
        } else {
            take(file, status);
        }
        state.entries.push_back(std::move(file));
        errno = 0;
    }
    if (errno != 0) {
        state.folder.error = errno;
        state.settled = false;
    }
    return state;
}

void CCertStorage::ReloadClientCertificates() {
    log().message("Loading client certificates from storage directory: {}. Clients storage path: {}.", root_,
                  client_dir_);
    const logging::log_indent_t indent;
    try {
        // Held for the whole read, so a lookup sees the finished table and not one that is half
        // filled. This mutex is not recursive: callers must not hold it.
        std::lock_guard<std::mutex> lock(client_mutex_);
        // Taken before the folder is read, so that a change while it is read shows next time.
        const folder_state_t state = ReadFolderState(client_dir_);
        // Unset until the folder was read to its end. A throw on the way leaves it so, and the
        // next refresh tries again.
        clients_state_.reset();
        // Emptied before the folder is examined: if it turns out to be unreadable, no client
        // certificate stays in the table.
        clients_.clear();
        const path_kind_t root_kind = kind_of(root_);
        if (root_kind == path_kind_t::kMissing) {
            make_directory(root_, kRootFolder);
            // The state says that the client folder is missing, which is still true after this
            // call. Refreshes find it equal and leave it at that until the folder is made.
            clients_state_ = state;
            return;
        }
        if (root_kind != path_kind_t::kDirectory) {
            throw exc::runtime_exc_t(kRootFolder.not_directory);
        }
        const path_kind_t client_kind = kind_of(client_dir_);
        if (client_kind == path_kind_t::kMissing) {
            make_directory(client_dir_, kClientFolder);
            // Recorded as missing before the folder was made, so the next refresh sees a
            // difference and reads the new folder once.
            clients_state_ = state;
            return;
        }
        if (client_kind != path_kind_t::kDirectory) {
            throw exc::runtime_exc_t(kClientFolder.not_directory);
        }
        log().message("Loading client certificates");
        DIR* dir = ::opendir(client_dir_.c_str());
        if (dir == nullptr) {
            throw posix::errno_exc_t("Failed to open directory: " + client_dir_, errno);
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, &::closedir);
        // An entry that is no certificate must not cost the ones listed after it their trust:
        // every entry is read, the table takes every certificate, and the first bad entry
        // fails the reload afterwards, naming every bad entry.
        boost::shared_ptr<exc::exc_base_t> first_failure;
        std::vector<std::string> other_failures;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            try {
                const std::string path = util::fs_combine_path(client_dir_, name);
                const std::string fingerprint =
                    fingerprint_of(CX509::CreateFromPem(ReadCertificateFile(path)), name);
                // emplace keeps what is there: when two files hold the same certificate, the table
                // names the one listed first.
                clients_.emplace(fingerprint, client_entry_t{fingerprint, name});
                log().message("Client certificate was loaded, fingerprint: %1", fingerprint);
            } catch (const std::exception& e) {
                // The first bad entry's exception is cloned to outlive this handler and be raised
                // after the loop. Later ones add only their names to it.
                if (first_failure) {
                    other_failures.push_back(name);
                } else {
                    first_failure = exc::clone_exception(e);
                    first_failure->add_message(
                        format_positional("Client certificate file [%1] was not loaded.", name));
                }
            }
            errno = 0;
        }
        if (errno != 0) {
            // The listing broke off, so the state stays unset and the next refresh reads the
            // folder again. Certificates found up to here remain in the table.
            throw posix::errno_exc_t("Failed to read directory: " + client_dir_, errno);
        }
        // Every entry was read: the table is what the folder holds, stray entries aside.
        clients_state_ = state;
        // Raised after the state was recorded: a stray file in the folder is reported, but does
        // not by itself make every later refresh read the whole folder again once the state is
        // settled.
        if (first_failure) {
            for (const std::string& name : other_failures) {
                first_failure->add_message(
                    format_positional("Client certificate file [%1] was not loaded.", name));
            }
            first_failure->raise();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to update client certificate", e);
    }
}

void CCertStorage::RefreshClientCertificates() {
    // The folder's state is read without the lock, so that handshakes do not queue on it.
    const folder_state_t now = ReadFolderState(client_dir_);
    {
        std::lock_guard<std::mutex> lock(client_mutex_);
        // It is the recorded state that has to be settled, as a change soon after it could have
        // left the same times. A file written one second before the last read therefore causes
        // reloads until a state more than two seconds past the change is recorded.
        if (clients_state_ && clients_state_->settled && *clients_state_ == now) {
            return;
        }
    }
    try {
        // The lock above is released by now, and has to be, since the reload takes the same mutex.
        // A failed reload is only logged, and the lookup goes on with the table it left.
        ReloadClientCertificates();
    } catch (const std::exception& e) {
        log().error_with_exception("The client certificates were read again after a change of their folder",
                                   e);
    }
}

bool CCertStorage::HasClientCertificate(const std::string& fingerprint) {
    RefreshClientCertificates();
    std::lock_guard<std::mutex> lock(client_mutex_);
    return clients_.count(fingerprint) != 0;
}

boost::shared_ptr<CX509> CCertStorage::GetClientCertificate(const std::string& fingerprint) {
    // A certificate another process installed is seen by a token's lookup as by a handshake's.
    RefreshClientCertificates();
    // The name is copied out under the lock and the file read without it. If the file disappears
    // in between, the call throws; null is kept for a fingerprint the table does not know.
    std::string file_name;
    {
        std::lock_guard<std::mutex> lock(client_mutex_);
        const auto found = clients_.find(fingerprint);
        if (found == clients_.end()) {
            return nullptr;
        }
        file_name = found->second.file_name;
    }
    try {
        return CX509::CreateFromPem(ReadCertificateFile(util::fs_combine_path(client_dir_, file_name)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to look for client certificate.", e);
    }
}

std::string CCertStorage::MakeClientFileName(const std::string& extension) const {
    return format_positional(client_file_pattern_, guid::guid_t::Create().ToAStringNoBraces(), extension);
}

void CCertStorage::StoreClientCertificate(const std::string& fingerprint, const std::string& pem) {
    // This refreshes the table first, so a certificate installed meanwhile by another process is
    // refused as a duplicate too.
    if (HasClientCertificate(fingerprint)) {
        throw exc::runtime_exc_t("Certificate with provided fingerprint already exists in storage.");
    }
    // A reload makes the store's folder first and its client folder only at the next one: on a
    // new machine the first install comes before that.
    ensure_directory(root_, kRootFolder);
    ensure_directory(client_dir_, kClientFolder);
    // Written in the store's folder, not in the client folder, where a reload would list the
    // unfinished file as a bad certificate. The move into the client folder needs both to be on
    // one file system.
    const std::string transient = util::fs_combine_path(root_, MakeClientFileName("temp"));
    const std::string file_name = MakeClientFileName("pem");
    write_new_file(transient, pem, 0640, store_owner());
    move_into_place(transient, util::fs_combine_path(client_dir_, file_name), false);
    {
        // Added at once, so the certificate is known without waiting for a reload. The next
        // refresh sees the changed folder and builds the table from the files anyway.
        std::lock_guard<std::mutex> lock(client_mutex_);
        clients_.emplace(fingerprint, client_entry_t{fingerprint, file_name});
    }
    log().message("Client certificate installed. Figerprint: {}", fingerprint);
}

void CCertStorage::InstallClientCertificate(const boost::shared_ptr<CX509>& certificate) {
    log().message("Installing new client certificate.");
    const logging::log_indent_t indent;
    try {
        const std::string fingerprint = fingerprint_of(certificate, "memory");
        // Stores the certificate as the object encodes it, while InstallClientCertificateFromFile
        // keeps the file's own text with whatever else it contains.
        StoreClientCertificate(fingerprint, certificate->ToPem());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to install new client certificate", e);
    }
}

void CCertStorage::InstallClientCertificateFromFile(const std::string& path) {
    log().message("Installing new client certificate. Path: {}", path);
    const logging::log_indent_t indent;
    try {
        // The bytes that were checked are the bytes installed.
        const std::string text = ReadCertificateFile(path);
        const std::string fingerprint = fingerprint_of(CX509::CreateFromPem(text), path);
        StoreClientCertificate(fingerprint, text);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to install new client certificate", e);
    }
}

void CCertStorage::UninstallClientCertificate(const std::string& fingerprint) {
    log().message("Uninstalling client certificate. Fingerprint: {}", fingerprint);
    const logging::log_indent_t indent;
    try {
        std::string file_name;
        {
            std::lock_guard<std::mutex> lock(client_mutex_);
            const auto found = clients_.find(fingerprint);
            if (found == clients_.end()) {
                throw exc::runtime_exc_t(
                    "Certificate with provided fingerprint doesn't exist in the storage.");
            }
            file_name = found->second.file_name;
        }
        // Done without the lock, so lookups do not wait for the disk.
        util::fs_delete_file(util::fs_combine_path(client_dir_, file_name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to uninstall client certificate", e);
    }
    std::lock_guard<std::mutex> lock(client_mutex_);
    // Erased only after the file is gone. If the deletion throws, the certificate stays in the
    // table, in agreement with the folder.
    clients_.erase(fingerprint);
}

void CCertStorage::ReplaceClientCertificate(const boost::shared_ptr<CX509>& certificate,
                                            const std::string& fingerprint,
                                            const std::string& old_fingerprint) {
    // Fingerprints are hexadecimal text and callers may write them in either case: "AB12" and
    // "ab12" are the same certificate, and replacing it with itself would end by removing it.
    if (boost::algorithm::iequals(fingerprint, old_fingerprint)) {
        log().warning("New and old certificates have the same fingerprint, no update required");
        return;
    }
    // The old one is looked up first: a replace that installed the new certificate and then
    // found no old one would leave both trusted, and its repeat would refuse the new as known.
    RefreshClientCertificates();
    std::string installed_old;
    {
        std::lock_guard<std::mutex> lock(client_mutex_);
        for (const auto& entry : clients_) {
            if (boost::algorithm::iequals(entry.first, old_fingerprint)) {
                // Keeps the table's own spelling, because UninstallClientCertificate looks the
                // fingerprint up as it is given and does not ignore case.
                installed_old = entry.first;
            }
        }
    }
    if (installed_old.empty()) {
        throw exc::runtime_exc_t("Certificate with provided fingerprint doesn't exist in the storage.");
    }
    // Makes a repeated call work: if an earlier one installed the new certificate but failed to
    // remove the old, this one goes straight to the removal.
    if (HasClientCertificate(fingerprint)) {
        log().message("Certificate with provided fingerprint [%1] is installed already", fingerprint);
    } else {
        InstallClientCertificate(certificate);
    }
    // The old certificate goes last. There is no moment with neither in the store, and an install
    // that throws leaves the old one trusted.
    UninstallClientCertificate(installed_old);
}

void CCertStorage::UpdateClientCertificate(const boost::shared_ptr<CX509>& certificate,
                                           const std::string& old_fingerprint) {
    try {
        // Rejects a null certificate before it is used any further, and gives the fingerprint that
        // both the log and the replacement need.
        const std::string fingerprint = fingerprint_of(certificate, "memory");
        log().message("Replacing client certificate (fingerprint: {}) with new (fingerprint: {})",
                      old_fingerprint, fingerprint);
        const logging::log_indent_t indent;
        ReplaceClientCertificate(certificate, fingerprint, old_fingerprint);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to update client certificate", e);
    }
}

void CCertStorage::UpdateClientCertificateFromFile(const std::string& path,
                                                   const std::string& old_fingerprint) {
    log().message("Replacing client certificate (fingerprint: {}) with new from path: {}", old_fingerprint,
                  path);
    const logging::log_indent_t indent;
    try {
        // Only the parsed certificate is passed on, so the stored file is its fresh encoding and
        // not a copy of this file's text.
        const auto certificate = CX509::CreateFromPem(ReadCertificateFile(path));
        const std::string fingerprint = fingerprint_of(certificate, path);
        ReplaceClientCertificate(certificate, fingerprint, old_fingerprint);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to update client certificate", e);
    }
}
