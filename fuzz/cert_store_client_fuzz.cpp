// The certificate store's client folder as it lies on disk (service/certs). Input:
// up to 16 entries separated by the line "%%"; an entry that starts with "/" becomes a folder,
// every other one a file with that content (PEM certificates in the seeds, whatever the fuzzer
// makes of them). After a reload, every file that alone reads as a certificate is trusted,
// whatever else the folder holds; the reload fails exactly when some entry is no certificate,
// and then names every such entry and says "Failed to update client certificate".
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/exc_base.h"
#include "CommonLib/logging/log.h"
#include "fuzz/support/fuzz_support.h"
#include "service/certs/cert_storage.h"

namespace {

const std::string kSeparator = "\n%%\n";
const size_t kMaxEntries = 16;

struct entry_t {
    std::string name;
    bool folder = false;
    std::string content;
};

std::vector<entry_t> split(const std::string& text) {
    std::vector<entry_t> entries;
    size_t at = 0;
    while (entries.size() < kMaxEntries) {
        const size_t end = text.find(kSeparator, at);
        entry_t entry;
        entry.name = "entry" + std::to_string(entries.size()) + ".pem";
        entry.content = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        entry.folder = !entry.content.empty() && entry.content[0] == '/';
        entries.push_back(entry);
        if (end == std::string::npos) {
            break;
        }
        at = end + kSeparator.size();
    }
    return entries;
}

void remove_tree(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* item = ::readdir(dir)) {
                const std::string name = item->d_name;
                if (name != "." && name != "..") {
                    remove_tree(path + "/" + name);
                }
            }
            ::closedir(dir);
        }
        KAVOR_FUZZ_CHECK(::rmdir(path.c_str()) == 0);
    } else {
        KAVOR_FUZZ_CHECK(::unlink(path.c_str()) == 0);
    }
}

// The fingerprint of the content read alone as a PEM certificate, or "" when it is none.
std::string fingerprint_alone(const std::string& content) {
    try {
        const auto certificate = crypto::openssl::CX509::CreateFromPem(content);
        return certificate ? certificate->GetSha1Thumbprint() : std::string();
    } catch (const exc::exc_base_t&) {
        return std::string();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The store logs every step; without a receiver the records would be kept without limit.
    static const bool log_disabled = (logging::log_t::instance()->disable(), true);
    (void)log_disabled;
    fuzz_support::input_t in(data, size);
    const std::vector<entry_t> entries = split(in.rest());

    const std::string root = fuzz_support::temp_folder() + "/store";
    const std::string client = root + "/client";
    remove_tree(root);
    KAVOR_FUZZ_CHECK(::mkdir(root.c_str(), 0700) == 0);
    KAVOR_FUZZ_CHECK(::mkdir(client.c_str(), 0700) == 0);
    std::vector<std::string> trusted;
    std::vector<std::string> bad;
    for (const entry_t& entry : entries) {
        const std::string path = client + "/" + entry.name;
        if (entry.folder) {
            KAVOR_FUZZ_CHECK(::mkdir(path.c_str(), 0700) == 0);
            bad.push_back(entry.name);
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(entry.content.data(), static_cast<std::streamsize>(entry.content.size()));
        out.close();
        KAVOR_FUZZ_CHECK(out.good());
        const std::string fingerprint = fingerprint_alone(entry.content);
        if (fingerprint.empty()) {
            bad.push_back(entry.name);
        } else {
            trusted.push_back(fingerprint);
        }
    }

    CCertStorage store(root);  // its construction reloads once; the explicit reload is checked
    std::string failure;
    try {
        store.ReloadClientCertificates();
    } catch (const exc::exc_base_t& e) {
        failure = e.what();
    }
    for (const std::string& fingerprint : trusted) {
        KAVOR_FUZZ_CHECK(store.HasClientCertificate(fingerprint));
    }
    KAVOR_FUZZ_CHECK(failure.empty() == bad.empty());
    if (!bad.empty()) {
        KAVOR_FUZZ_CHECK(failure.find("Failed to update client certificate") != std::string::npos);
        for (const std::string& name : bad) {
            KAVOR_FUZZ_CHECK(failure.find("Client certificate file [" + name + "] was not loaded.") !=
                             std::string::npos);
        }
    }
    return 0;
}
