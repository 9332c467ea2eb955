// crypto::openssl::COpenSslModule: the process-wide OpenSSL set-up. It decides which providers
// are loaded and which default properties apply, in three modes:
// - DEFAULT: the "default" provider loaded, the FIPS default property off; entered when the
//   object is created, so every user of this subsystem runs at least in DEFAULT mode;
// - LEGACY: the "legacy" provider loaded as well (PKCS#12 conversions enter it on demand);
// - FIPS 140-2: the provider search path and configuration file registered (the file activates
//   the "fips" provider), then the FIPS default property on, so that every fetch without a
//   property query comes from "fips". Fetches with "fips=no" stay served by "default".
// No mode is ever left. Every class that calls OpenSSL takes the instance first and raises its
// OpenSSL failures through it:
//
//   const auto module = crypto::openssl::COpenSslModule::Instance();
//   module->CheckResult(EVP_DigestInit_ex(ctx, md, nullptr), "Can't init MD5 context.");
//
// Start-up of a process configured for FIPS operation (exceptions propagate):
//
//   crypto::openssl::SetCryptoProvider(provider_dir, provider_config);   // "" = built-in paths
//   crypto::openssl::EnableFipsMode();
//
// Built-in paths, each with a fallback to the directory of the running program when the
// built-in file is missing: the configuration "/opt/kavor/openssl3/3.0.0/ssl/openssl.cnf", the
// module directory "/opt/kavor/openssl3/3.0.0/lib/ossl-modules/" (chosen when it holds fips.so)
// and the legacy module (the program's directory, then "/usr/lib/kavor/", then the bare name).
//
// Instance() is safe in any thread. The flags are atomic; the start-up switches are meant for
// the still single-threaded start of a process, EnterLegacyMode may run on any thread (a
// second concurrent load only adds a provider reference). All OpenSSL calls use the default
// library context.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

namespace crypto {
namespace openssl {

class COpenSslModule {
public:
    // The one object of the process, made on first use (DEFAULT mode entered). A failure to
    // enter DEFAULT mode propagates ("Failed to load DEFAULT provider" added) and the next call
    // tries again.
    static boost::shared_ptr<COpenSslModule> Instance();

    COpenSslModule(const COpenSslModule&) = delete;
    COpenSslModule& operator=(const COpenSslModule&) = delete;
    // Unloads nothing and resets no property.
    ~COpenSslModule();

    // Loads the "legacy" provider once: from `directory` ("legacy.so" in it) when not empty,
    // else from GetLegacyProviderPath(); logs "Entering LEGACY mode. Provider path: [%1]".
    // Failures get the message line "OpenSSL has no LEGACY Object Module"; the next call
    // tries again. Later calls after a success do nothing and log nothing.
    void EnterLegacyMode(const std::string& directory);
    // Switches the FIPS default property on; requires the "fips" provider loaded and activated
    // (RegisterProvider, or OpenSSL's own configuration). Logs "Entering FIPS 140-2 mode of
    // operation" the first time; later calls while FIPS is on succeed silently. Failures:
    // "FIPS provider is not available for use: [fips]", the OpenSSL error "Failed to enter
    // FIPS 140-2 mode of operation", "FIPS mode has not been enabled"; each with the message
    // line "Failed to enter FIPS mode".
    void EnterFipsMode();
    // Once: sets the provider search path (`directory`, or GetDefaultProviderSearchPath() when
    // empty), after checking that the fips module exists in it, then loads the configuration
    // file (`config`, or GetDefaultConfigPath() when empty) and requires the "fips" provider
    // activated. Failures ("FIPS module [%1] does not exist", "Set crypto provider path",
    // "Config file for FIPS module [%1] does not exist", "Load crypto provider config",
    // "FIPS provider is not available for use: [fips]") get the trace line "Failed to register
    // crypto provider." and leave the flag clear, so the next call repeats every step; what was
    // set before the failure stays set.
    void RegisterProvider(const std::string& directory, const std::string& config);

    // The legacy module: the program directory's "legacy.so", else "/usr/lib/kavor/legacy.so",
    // else the bare name "legacy" (OpenSSL then searches its provider search path).
    static std::string GetLegacyProviderPath();
    // "/opt/kavor/openssl3/3.0.0/ssl/openssl.cnf" when it exists, else the program directory's
    // "openssl.cnf".
    static std::string GetDefaultConfigPath();
    // "/opt/kavor/openssl3/3.0.0/lib/ossl-modules/" when fips.so exists there, else the
    // program directory (no trailing "/").
    static std::string GetDefaultProviderSearchPath();

    // Raises COpenSslExc "'<message>' (<queue text>)": the oldest queued error in OpenSSL's
    // short form, then every further queued error on its own line (each started by "\n"),
    // or "'<message>' (Unknown error)" with an empty queue. The thread's error queue is empty
    // afterwards; errno is unchanged.
    [[noreturn]] void ThrowOpenSslError(const char* message) const;
    // Returns when `result` > 0 (OpenSSL's success or a positive count), otherwise
    // ThrowOpenSslError(message).
    void CheckResult(int result, const char* message) const;

private:
    COpenSslModule();
    // Leaves FIPS when OpenSSL's own start-up configuration switched it on ("Entering DEFAULT
    // mode"), then loads the "default" provider once.
    void EnterDefaultMode();

    enum : uint32_t {
        kDefaultLoaded = 1,
        kLegacyLoaded = 2,
        kProviderRegistered = 4,
    };
    std::atomic<uint32_t> flags_{0};
};

// "" for an empty directory: the name unchanged; otherwise directory + "/" (unless it ends in
// one) + name + ".so" (unless the result already ends in ".so", letters in any case):
// ("/x/", "legacy") -> "/x/legacy.so", ("/x", "legacy.SO") -> "/x/legacy.SO", ("", "fips") ->
// "fips".
std::string MakeProviderModulePath(const std::string& directory, const std::string& name);

// COpenSslModule::Instance()->RegisterProvider(directory, config).
void SetCryptoProvider(const std::string& directory, const std::string& config);
// COpenSslModule::Instance()->EnterFipsMode().
void EnableFipsMode();
// COpenSslModule::Instance()->EnterLegacyMode("").
void EnableLegacyProvider();

}  // namespace openssl
}  // namespace crypto
