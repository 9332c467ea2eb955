#include "service/certs/cert_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_pem.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/errno_exc.h"

namespace {

logging::log_section_t& log() {
    return logging::general_section();
}

enum class path_kind_t { kMissing, kDirectory, kOther };

path_kind_t kind_of(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return path_kind_t::kMissing;
    }
    return S_ISDIR(status.st_mode) ? path_kind_t::kDirectory : path_kind_t::kOther;
}

timespec modification_time(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw posix::errno_exc_t("Failed to get file information: " + path, errno);
    }
    return status.st_mtim;
}

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Mode, then owner root and the store's group where this process may set them (the service
// runs as root; tests and a host without the group leave the owner as it is). Done on the
// descriptor of the directory just made, so a path swapped in meanwhile is never changed.
void make_directory(const std::string& path, mode_t mode, const char* failure) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        const int code = errno;
        throw exc::runtime_exc_t(failure, std::to_string(code), std::string(std::strerror(code)));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw posix::errno_exc_t("Failed to open directory: " + path, errno);
    }
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* held) {
        ::close(*held);
        delete held;
    });
    if (::fchmod(fd, mode) != 0) {
        throw posix::errno_exc_t("Failed to set the mode of " + path, errno);
    }
    const group* entry = ::geteuid() == 0 ? ::getgrnam(CCertStorage::kGroupName) : nullptr;
    if (entry != nullptr && ::fchown(fd, 0, entry->gr_gid) != 0) {
        throw posix::errno_exc_t("Failed to set the owner of " + path, errno);
    }
}

}  // namespace

std::string CCertStorage::ReadCertificateFile(const std::string& path) {
    try {
        if (kind_of(path) == path_kind_t::kMissing) {
            throw exc::runtime_exc_t("File does not exist.");
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw posix::errno_exc_t("Failed to open file: " + path, errno);
        }
        std::string text;
        char block[1024];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                const int code = errno;
                ::close(fd);
                throw posix::errno_exc_t("Failed to read file: " + path, code);
            }
            if (got == 0) {
                break;
            }
            text.append(block, static_cast<size_t>(got));
        }
        ::close(fd);
        if (text.empty()) {
            throw exc::runtime_exc_t("File is empty.");
        }
        return text;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Reading certificate from file [%1] failed.", path, e);
    }
}

CCertStorage::CCertStorage(const std::string& root, bool fips_mode)
    : fips_mode_(fips_mode),
      root_(root),
      client_dir_(util::fs_combine_path(root, "client")),
      cert_pem_(util::fs_combine_path(root, "cert.pem")),
      key_pem_(util::fs_combine_path(root, "key.pem")) {
    try {
        LoadServerCertificate();
        ReloadClientCertificates();
    } catch (const std::exception& e) {
        log().error_with_exception("Exception during certificate storage initialization", e);
    }
}

void CCertStorage::LoadServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    logging::trace_fail_t trace(log(), "Loading server certificate");
    try {
        if (kind_of(cert_pem_) != path_kind_t::kMissing && kind_of(key_pem_) != path_kind_t::kMissing) {
            log().message("Server certificate and key found.");
            const timespec modified = modification_time(cert_pem_);
            auto pair = boost::make_shared<SCertAndPrivateKey>();
            try {
                const std::string key_text = ReadCertificateFile(key_pem_);
                pair->key = crypto::openssl::PrivateKeyFromPem(key_text, boost::optional<std::string>());
                pair->certificate = crypto::openssl::CX509::CreateFromPem(ReadCertificateFile(cert_pem_));
            } catch (const std::exception& e) {
                exc::rethrow_with_message(
                    "Failed to load server certificate from cert file %1 and key file %2", cert_pem_,
                    key_pem_, e);
            }
            server_ = pair;
            if (server_->certificate) {
                log().message("Server certificate was loaded, fingerprint: %1",
                              server_->certificate->GetSha1Thumbprint());
            }
            loaded_file_ = loaded_file_t{cert_pem_, modified};
        } else {
            log().message("Server certificate was not found at %1", cert_pem_);
            loaded_file_.reset();
        }
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load server certificate from file %1", cert_pem_, e);
    }
}

bool CCertStorage::ReloadServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    if (loaded_file_) {
        const timespec now = modification_time(loaded_file_->path);
        if (!earlier(loaded_file_->modified, now)) {
            return false;
        }
        LoadServerCertificate();
        log().message("Server certificate has been reloaded (updated).");
        return true;
    }
    LoadServerCertificate();
    if (!loaded_file_) {
        return false;
    }
    log().message("Server certificate has been reloaded (new).");
    return true;
}

bool CCertStorage::HasServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    return server_ && server_->certificate;
}

boost::shared_ptr<crypto::openssl::CX509> CCertStorage::GetServerCertificate() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    return server_ ? server_->certificate : nullptr;
}

boost::shared_ptr<crypto::openssl::CEvpPrivateKey> CCertStorage::GetServerPrivateKey() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    return server_ ? server_->key : nullptr;
}

std::string CCertStorage::GetServerFingerprint() {
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    if (!server_ || !server_->certificate) {
        throw exc::runtime_exc_t("Failed to get server fingerprint: incorrect state.");
    }
    return server_->certificate->GetSha1Thumbprint();
}

void CCertStorage::ReloadClientCertificates() {
    log().message("Loading client certificates from storage directory: {}. Clients storage path: {}.", root_,
                  client_dir_);
    try {
        std::lock_guard<std::mutex> lock(client_mutex_);
        clients_.clear();
        const path_kind_t root_kind = kind_of(root_);
        if (root_kind == path_kind_t::kMissing) {
            make_directory(root_, 01771, "Failed to create a certificate storage directory. Error: [%1]%2");
            return;
        }
        if (root_kind != path_kind_t::kDirectory) {
            throw exc::runtime_exc_t("Certificate storage is not a directory.");
        }
        const path_kind_t client_kind = kind_of(client_dir_);
        if (client_kind == path_kind_t::kMissing) {
            make_directory(client_dir_, 0755,
                           "Failed to create a clients certificate storage directory. Error: [%1]%2");
            return;
        }
        if (client_kind != path_kind_t::kDirectory) {
            throw exc::runtime_exc_t("Clients certificate storage is not a directory.");
        }
        log().message("Loading client certificates");
        DIR* dir = ::opendir(client_dir_.c_str());
        if (dir == nullptr) {
            throw posix::errno_exc_t("Failed to open directory: " + client_dir_, errno);
        }
        std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, &::closedir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            const auto certificate = crypto::openssl::CX509::CreateFromPem(
                ReadCertificateFile(util::fs_combine_path(client_dir_, name)));
            if (!certificate) {
                throw exc::runtime_exc_t("No certificate in file %1", name);
            }
            const std::string fingerprint = certificate->GetSha1Thumbprint();
            clients_.emplace(fingerprint, client_entry_t{fingerprint, name});
            log().message("Client certificate was loaded, fingerprint: %1", fingerprint);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to update client certificate", e);
    }
}

bool CCertStorage::HasClientCertificate(const std::string& fingerprint) {
    std::lock_guard<std::mutex> lock(client_mutex_);
    return clients_.count(fingerprint) != 0;
}

boost::shared_ptr<crypto::openssl::CX509> CCertStorage::GetClientCertificate(const std::string& fingerprint) {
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
        return crypto::openssl::CX509::CreateFromPem(
            ReadCertificateFile(util::fs_combine_path(client_dir_, file_name)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to look for client certificate.", e);
    }
}
