#include "CommonLib/crypto/openssl/openssl_module.h"

#include <filesystem>
#include <sstream>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "CommonLib/crypto/openssl/openssl_exc.h"
#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/module_path.h"

namespace crypto {
namespace openssl {

namespace {

const char kBuiltInConfigPath[] = "/opt/kavor/openssl3/3.0.0/ssl/openssl.cnf";
const char kBuiltInModuleDirectory[] = "/opt/kavor/openssl3/3.0.0/lib/ossl-modules/";
const char kLegacyModuleDirectory[] = "/usr/lib/kavor/";
const char kConfigFileName[] = "openssl.cnf";
const char kFipsName[] = "fips";
const char kLegacyName[] = "legacy";

// Present unless the status says absent; a status that cannot be read for another reason
// (access denied on a parent, for one) throws std::filesystem::filesystem_error.
bool PathExists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::status(path));
}

// The parent directory of the running program, without a trailing "/".
std::string ProgramDirectory() {
    return std::filesystem::path(lin::get_module_path()).parent_path().string();
}

// The providers this object loaded stay loaded for the life of the process; their handles are
// kept here, in storage that outlives every exit handler, rather than dropped.
std::atomic<OSSL_PROVIDER*> g_default_provider{nullptr};
std::atomic<OSSL_PROVIDER*> g_legacy_provider{nullptr};

bool IsFipsOn() {
    return EVP_default_properties_is_fips_enabled(nullptr) != 0;
}

// ERR_print_errors_cb hands over each queued error as one line with its own line break.
// No exception may cross OpenSSL: a failed append stops the walk.
int AppendQueuedError(const char* line, size_t length, void* stream) {
    try {
        auto& out = *static_cast<std::ostringstream*>(stream);
        out << '\n';
        out.write(line, static_cast<std::streamsize>(length));
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace

COpenSslModule::COpenSslModule() = default;

COpenSslModule::~COpenSslModule() = default;

boost::shared_ptr<COpenSslModule> COpenSslModule::Instance() {
    // A construction that throws leaves the static uninitialised; the next call tries again.
    static const boost::shared_ptr<COpenSslModule> instance = [] {
        boost::shared_ptr<COpenSslModule> module(new COpenSslModule());
        module->EnterDefaultMode();
        return module;
    }();
    return instance;
}

void COpenSslModule::EnterDefaultMode() {
    try {
        if (IsFipsOn()) {
            logging::general_section().message("Entering DEFAULT mode");
            if (EVP_default_properties_enable_fips(nullptr, 0) <= 0) {
                ThrowOpenSslError("Failed to leave FIPS 140-2 mode");
            }
        }
        if ((flags_.load() & kDefaultLoaded) != 0) {
            return;
        }
        OSSL_PROVIDER* provider = OSSL_PROVIDER_load(nullptr, "default");
        if (provider == nullptr) {
            ThrowOpenSslError("DEFAULT provider has not been loaded");
        }
        g_default_provider.store(provider);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load DEFAULT provider", e);
    }
    flags_.fetch_or(kDefaultLoaded);
}

void COpenSslModule::EnterLegacyMode(const std::string& directory) {
    if ((flags_.load() & kLegacyLoaded) != 0) {
        return;
    }
    try {
        const std::string module =
            directory.empty() ? GetLegacyProviderPath() : MakeProviderModulePath(directory, kLegacyName);
        logging::general_section().message("Entering LEGACY mode. Provider path: [%1]", module);
        OSSL_PROVIDER* provider = OSSL_PROVIDER_load(nullptr, module.c_str());
        if (provider == nullptr) {
            ThrowOpenSslError("LEGACY provider has not been loaded");
        }
        g_legacy_provider.store(provider);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("OpenSSL has no LEGACY Object Module", e);
    }
    flags_.fetch_or(kLegacyLoaded);
}

void COpenSslModule::EnterFipsMode() {
    try {
        if (!IsFipsOn()) {
            logging::general_section().message("Entering FIPS 140-2 mode of operation");
            const std::string name = MakeProviderModulePath("", kFipsName);
            if (OSSL_PROVIDER_available(nullptr, name.c_str()) == 0) {
                throw exc::runtime_exc_t("FIPS provider is not available for use: [%1]", name);
            }
            if (EVP_default_properties_enable_fips(nullptr, 1) <= 0) {
                ThrowOpenSslError("Failed to enter FIPS 140-2 mode of operation");
            }
        }
        if (!IsFipsOn()) {
            throw exc::runtime_exc_t("FIPS mode has not been enabled");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to enter FIPS mode", e);
    }
}

void COpenSslModule::RegisterProvider(const std::string& directory, const std::string& config) {
    if ((flags_.load() & kProviderRegistered) != 0) {
        return;
    }
    try {
        const std::string search_path = directory.empty() ? GetDefaultProviderSearchPath() : directory;
        const std::string config_path = config.empty() ? GetDefaultConfigPath() : config;
        // The search path goes first: the configuration names the provider, not its file.
        if (!search_path.empty()) {
            const std::string module = MakeProviderModulePath(search_path, kFipsName);
            if (!PathExists(module)) {
                throw exc::runtime_exc_t("FIPS module [%1] does not exist", module);
            }
            logging::general_section().message("OpenSSL cyrpto provider search path: %1", search_path);
            CheckResult(OSSL_PROVIDER_set_default_search_path(nullptr, search_path.c_str()),
                        "Set crypto provider path");
        }
        if (!config_path.empty()) {
            logging::general_section().message("OpenSSL provider config: %1", config_path);
            if (!PathExists(config_path)) {
                throw exc::runtime_exc_t("Config file for FIPS module [%1] does not exist", config_path);
            }
            CheckResult(OSSL_LIB_CTX_load_config(nullptr, config_path.c_str()),
                        "Load crypto provider config");
        }
        if (OSSL_PROVIDER_available(nullptr, kFipsName) == 0) {
            throw exc::runtime_exc_t("FIPS provider is not available for use: [%1]", std::string(kFipsName));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to register crypto provider.", e);
    }
    flags_.fetch_or(kProviderRegistered);
}

std::string COpenSslModule::GetLegacyProviderPath() {
    const std::string beside_program = MakeProviderModulePath(ProgramDirectory(), kLegacyName);
    if (PathExists(beside_program)) {
        return beside_program;
    }
    const std::string kavor_library = MakeProviderModulePath(kLegacyModuleDirectory, kLegacyName);
    if (PathExists(kavor_library)) {
        return kavor_library;
    }
    return kLegacyName;
}

std::string COpenSslModule::GetDefaultConfigPath() {
    if (PathExists(kBuiltInConfigPath)) {
        return kBuiltInConfigPath;
    }
    return util::fs_combine_path(ProgramDirectory(), kConfigFileName);
}

std::string COpenSslModule::GetDefaultProviderSearchPath() {
    if (PathExists(MakeProviderModulePath(kBuiltInModuleDirectory, kFipsName))) {
        return kBuiltInModuleDirectory;
    }
    return ProgramDirectory();
}

void COpenSslModule::ThrowOpenSslError(const char* message) const {
    exc::errno_guard_t keep;
    const std::string caller = message != nullptr ? message : "";
    const unsigned long code = ERR_get_error();
    if (code == 0) {
        throw COpenSslExc(format_message("'%1' (Unknown error)", caller));
    }
    char oldest[2048] = {};
    ERR_error_string_n(code, oldest, sizeof(oldest) - 1);
    std::ostringstream queue;
    queue << oldest;
    ERR_print_errors_cb(&AppendQueuedError, &queue);
    // Whatever the walk left (it stops when an append fails) goes too: the queue is empty
    // after every raise.
    ERR_clear_error();
    throw COpenSslExc(format_message("'%1' (%2)", caller, queue.str()));
}

void COpenSslModule::CheckResult(int result, const char* message) const {
    if (result <= 0) {
        ThrowOpenSslError(message);
    }
}

std::string MakeProviderModulePath(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    std::string path = directory;
    if (path.back() != '/') {
        path += '/';
    }
    path += name;
    if (!util::str_ends_with_nocase(path, ".so")) {
        path += ".so";
    }
    return path;
}

void SetCryptoProvider(const std::string& directory, const std::string& config) {
    COpenSslModule::Instance()->RegisterProvider(directory, config);
}

void EnableFipsMode() {
    COpenSslModule::Instance()->EnterFipsMode();
}

void EnableLegacyProvider() {
    COpenSslModule::Instance()->EnterLegacyMode("");
}

}  // namespace openssl
}  // namespace crypto
