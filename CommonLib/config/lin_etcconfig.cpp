#include "CommonLib/config/lin_etcconfig.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"

namespace lin {
namespace {

constexpr int kLineBufferSize = 2048;
const wchar_t kTrimSet[] = L" \t\r\n";

struct file_closer_t {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

boost::shared_ptr<lin_etcconfig_t> lin_etcconfig_t::load(const std::string& path) {
    std::unique_ptr<FILE, file_closer_t> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        const int error = errno;
        if (error == ENOENT) {
            return boost::shared_ptr<lin_etcconfig_t>();
        }
        throw posix::errno_exc_t("Unable to read configuration file %1", path, error);
    }
    try {
        logging::general_section().verbose("%1 was found.", path);
        boost::shared_ptr<lin_etcconfig_t> config(new lin_etcconfig_t());
        char buffer[kLineBufferSize];
        uint64_t line_number = 0;
        for (;;) {
            if (std::fgets(buffer, kLineBufferSize, file.get()) == nullptr) {
                if (std::ferror(file.get())) {
                    throw exc::runtime_exc_t("Error reading file");
                }
                break;
            }
            ++line_number;
            const std::wstring line = util::wstr_trim(util::utf8_to_wide(buffer), kTrimSet);
            if (line.empty() || line[0] == L'#') {
                continue;
            }
            const size_t equals = line.find(L'=');
            if (equals == std::wstring::npos) {
                throw exc::runtime_exc_t("Incorrect string at line %1: '%2'", line_number,
                                         util::wide_to_utf8(line));
            }
            const std::wstring key = util::wstr_to_lower(util::wstr_trim(line.substr(0, equals), kTrimSet));
            const std::wstring value = util::wstr_trim(line.substr(equals + 1), kTrimSet);
            if (!config->values_.emplace(key, value).second) {
                throw exc::runtime_exc_t("Option is duplicated at line %1: '%2'", line_number,
                                         util::wide_to_utf8(line));
            }
        }
        return config;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse configuration file", e);
    }
}

bool lin_etcconfig_t::find_value(const std::wstring& key, std::wstring& out) const {
    const auto it = values_.find(util::wstr_to_lower(key));
    if (it == values_.end()) {
        return false;
    }
    out = it->second;
    return true;
}

bool lin_etcconfig_t::get_bool(const std::wstring& key, bool& out) const {
    std::wstring value;
    if (!find_value(key, value)) {
        return false;
    }
    const std::wstring lower = util::wstr_to_lower(value);
    if (lower == L"yes" || lower == L"true" || lower == L"on") {
        out = true;
    } else if (lower == L"no" || lower == L"false" || lower == L"off") {
        out = false;
    } else {
        out = util::from_wstring<unsigned int>(value) != 0;
    }
    return true;
}

bool lin_etcconfig_t::get_uint64(const std::wstring& key, uint64_t& out) const {
    std::wstring value;
    if (!find_value(key, value)) {
        return false;
    }
    out = util::wstr_to_ullong(value);
    return true;
}

}  // namespace lin
