// A program that switches OpenSSL modes for the tests, which must not switch their own process
// (modes are never left). The tests copy it into a folder of their own, beside the fips.so
// stand-in and an openssl.cnf or alone, so that the program-directory fallbacks find those.
//
//   openssl_mode_probe register "" "" fips md5 md5-engine sha256-fetch hmac
//
// Runs each step in order and writes, per step, "<step>: ok" (or "<step>: <value>") or
// "<step>: failed <class>" followed by the exception's what() (OpenSSL's error queue in it
// written as "<queue>"), then the log lines the step wrote, each as "log: <line>". Steps: register <dir>
// <config>, fips, legacy <dir>, mode, md5, md5-engine, sha256-fetch, hmac, config-path, search-path,
// legacy-path.
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "CommonLib/crypto/openssl/Utility/evp_digests.h"
#include "CommonLib/crypto/openssl/digest_engines.h"
#include "CommonLib/crypto/openssl/openssl_exc.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_certificates.h"

namespace {

namespace ossl = crypto::openssl;

std::string ClassOf(const std::exception& e) {
    if (dynamic_cast<const ossl::COpenSslExc*>(&e) != nullptr) {
        return "COpenSslExc";
    }
    if (dynamic_cast<const exc::runtime_exc_t*>(&e) != nullptr) {
        return "runtime_exc_t";
    }
    return "std::exception";
}

std::string Hex(const cnt::array_t<char>& bytes) {
    std::string text =
        test_support::ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// what(), except that OpenSSL's own error queue in the first line of a COpenSslExc is written
// "<queue>": its texts and line count belong to OpenSSL.
std::string Text(const std::exception& e) {
    const auto* openssl = dynamic_cast<const ossl::COpenSslExc*>(&e);
    if (openssl == nullptr) {
        return e.what();
    }
    std::string text;
    for (const exc::exc_base_t::line_t& line : openssl->lines()) {
        std::string line_text = line.text;
        const size_t queue = line_text.find("' (error:");
        if (&line == &openssl->lines().front() && queue != std::string::npos) {
            line_text = line_text.substr(0, queue) + "' (<queue>)";
        }
        text += (text.empty() ? "" : "\n") + std::string(line.is_trace ? "--tr:" : "") + line_text;
    }
    return text;
}

// Runs one step; its result text is "ok" when it returns none.
void Run(const std::string& name, const std::function<std::string()>& step) {
    test_support::log_capture_t capture;
    try {
        const std::string result = step();
        std::cout << name << ": " << (result.empty() ? "ok" : result) << "\n";
    } catch (const std::exception& e) {
        std::cout << name << ": failed " << ClassOf(e) << "\n" << Text(e) << "\n";
    }
    const std::string log = capture.bodies();
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        std::cout << "log: " << log.substr(start, end - start) << "\n";
        start = end == std::string::npos ? log.size() : end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& step = args[i];
        if (step == "register" && i + 2 < args.size()) {
            const std::string dir = args[++i];
            const std::string config = args[++i];
            Run(step, [&] {
                ossl::SetCryptoProvider(dir, config);
                return std::string();
            });
        } else if (step == "legacy" && i + 1 < args.size()) {
            const std::string dir = args[++i];
            Run(step, [&] {
                ossl::COpenSslModule::Instance()->EnterLegacyMode(dir);
                return std::string();
            });
        } else if (step == "fips") {
            Run(step, [] {
                ossl::EnableFipsMode();
                return std::string();
            });
        } else if (step == "mode") {
            Run(step, [] {
                ossl::COpenSslModule::Instance();
                return std::string(EVP_default_properties_is_fips_enabled(nullptr) ? "FIPS" : "DEFAULT");
            });
        } else if (step == "md5") {
            Run(step,
                [] { return Hex(*ossl::CalcMd5(*ossl::COpenSslModule::Instance(), cnt::array_t<char>())); });
        } else if (step == "md5-engine") {
            Run(step, [] { return alglib::calc::digest_to_hex(alglib::calc::calc_md5_digest("abc", 3)); });
        } else if (step == "sha256-fetch") {
            Run(step, [] {
                EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
                EVP_MD_free(md);
                return std::string(md != nullptr ? "found" : "not found");
            });
        } else if (step == "hmac") {
            Run(step, [] {
                const cnt::array_t<char> key(4, 'k');
                const cnt::array_t<char> data(4, 'd');
                return Hex(*ossl::CalcHmacSha256(*ossl::COpenSslModule::Instance(), key, data));
            });
        } else if (step == "config-path") {
            Run(step, [] { return ossl::COpenSslModule::GetDefaultConfigPath(); });
        } else if (step == "search-path") {
            Run(step, [] { return ossl::COpenSslModule::GetDefaultProviderSearchPath(); });
        } else if (step == "legacy-path") {
            Run(step, [] { return ossl::COpenSslModule::GetLegacyProviderPath(); });
        } else {
            std::cerr << "unknown step: " << step << "\n";
            return 2;
        }
    }
    // Flushed here: a sanitizer that ends the process at exit would drop buffered output.
    std::cout.flush();
    return 0;
}
