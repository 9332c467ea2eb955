#include "plugin/string_helpers.h"

#include <vector>

#include <boost/filesystem/path.hpp>

#include "CommonLib/crypto/openssl/Utility/evp_digests.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/text_encoding.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "network/host_identity.h"

namespace plug_common {

guid::guid_t CalculateStringMd5(const std::string& text) {
    try {
        const auto module = crypto::openssl::COpenSslModule::Instance();
        cnt::array_t<char> bytes(text.begin(), text.end());
        const crypto::openssl::digest_bytes_t digest = crypto::openssl::CalcMd5(*module, bytes);
        if (!digest || digest->empty()) {
            throw exc::runtime_exc_t("Received empty byte buffer while calculating MD5 of string [%1]", text);
        }
        return guid::guid_t::FromBytes(digest->data(), digest->size());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to generate guid from string [%1]", text, e);
    }
}

std::wstring PathToWide(const std::string& path) {
    if (path.empty()) {
        return std::wstring();
    }
    // The path's conversion facet: the environment's locale, made once by Boost.Filesystem.
    return boost::filesystem::path(path).wstring();
}

std::string PathToUtf8(const std::string& path) {
    return path.empty() ? std::string() : util::wide_to_utf8(PathToWide(path));
}

std::string ExceptionToLines(const std::exception& e) {
    const char* what = e.what();
    if (what == nullptr) {
        return std::string();
    }
    const std::string text = what;
    try {
        std::vector<std::string> parts;
        util::str_split(text, "\n", parts);
        return parts.empty() ? std::string() : parts.front();
    } catch (const std::exception&) {
        return text;
    }
}

std::string GetExceptionText(const std::exception& e, const std::string& fallback) {
    const char* what = e.what();
    return what != nullptr && *what != '\0' ? std::string(what) : fallback;
}

std::string StripQuotes(const std::string& text) {
    if (!text.empty() && text.front() == '"' && text.back() == '"') {
        return text.size() == 1 ? std::string() : text.substr(1, text.size() - 2);
    }
    return text;
}

std::string QuoteArgument(const std::string& text) {
    if (text.find_first_of(" \"") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string TryGetHostName(bool canonical) {
    try {
        return io::net::GetHostName(canonical);
    } catch (const std::exception& e) {
        plugin_common_section().error_with_exception(
            format_message("Failed to get hostname, canonical requested: %1", canonical ? "1" : "0"), e);
    }
    return std::string();
}

}  // namespace plug_common
