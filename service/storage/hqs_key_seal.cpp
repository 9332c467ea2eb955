#include "service/storage/hqs_key_seal.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/machine_bound_key.h"
#include "plugin/secrets/plugin_data_encryptor.h"
#include "service/config/service_config.h"
#include "service/database/hqs_tables.h"
#include "service/tpx_section.h"

namespace storage {
namespace {

// Marks the stored text as sealed: a key as the central server sends it is PEM text, which never
// begins so.
const std::string kSealedMark = "sealed:";

// The machine data the machine-bound key is derived from; false, with why, on a host that has
// none (no udev links under "/dev/disk/by-uuid" and no "/etc/machine-id").
bool has_machine_data(std::string& why) {
    try {
        DeriveMachineBoundKey(2);
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        std::replace(why.begin(), why.end(), '\n', ' ');
        return false;
    }
}

}  // namespace

std::string seal_hqs_key(const std::string& key) {
    if (key.empty()) {
        return std::string();
    }
    std::string why;
    if (!has_machine_data(why)) {
        // Refusing the key would cut the service off from the central server on such a host.
        service::tpx_section().warning(
            "The client key of the central server stays unsealed: this host gives the machine-bound key no "
            "machine data (%1)",
            why);
        return key;
    }
    return kSealedMark + plug_common::CPluginMachineKeyDataEncryptor::Instance()->Encrypt(key);
}

bool is_sealed_hqs_key(const std::string& stored) {
    return stored.compare(0, kSealedMark.size(), kSealedMark) == 0;
}

std::string open_hqs_key(const std::string& stored) {
    if (!is_sealed_hqs_key(stored)) {
        return stored;
    }
    try {
        return plug_common::CPluginMachineKeyDataEncryptor::Instance()->Decrypt(
            stored.substr(kSealedMark.size()));
    } catch (const std::exception& e) {
        // The cipher's texts say nothing an operator can act on; what to do is said here.
        exc::rethrow_with_message(
            "The stored client key of the central server does not open on this machine (sealed elsewhere or "
            "under another MachineKeySalt): SetDorvexAuthClient must set it again",
            e);
    }
}

void seal_stored_hqs_keys() {
    const std::string path = CServiceConfig::Instance().GetDatabasePath();
    std::map<std::string, std::string> sealed;  // clear text to its sealed text
    size_t rows = 0;
    for (const SHqsCertificate& row : database::LoadCertificates(path)) {
        if (row.keyBytes.empty() || is_sealed_hqs_key(row.keyBytes)) {
            continue;
        }
        if (sealed.count(row.keyBytes) == 0) {
            const std::string text = seal_hqs_key(row.keyBytes);
            if (!is_sealed_hqs_key(text)) {
                return;  // no machine data here: said by seal_hqs_key, tried again at the next start
            }
            sealed.emplace(row.keyBytes, text);
        }
        ++rows;
    }
    if (sealed.empty()) {
        return;
    }
    database::replace_certificate_keys(
        std::vector<std::pair<std::string, std::string>>(sealed.begin(), sealed.end()), path);
    service::tpx_section().message("Sealed the stored client key of the central server (%1 rows)",
                                   static_cast<uint64_t>(rows));
}

}  // namespace storage
