#include "CommonLib/config/lin_etcconfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include "CommonLib/config/agent_options.h"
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

// The failure for a line that is not UTF-8. The conversion's own text would quote the whole
// line, a secret's value included; this one names the line number and, when it can be read, the
// key, and never the value.
[[noreturn]] void throw_not_utf8(uint64_t line_number, const std::string& text) {
    const size_t equals = text.find('=');
    std::wstring key;
    if (equals != std::string::npos) {
        try {
            key = util::wstr_trim(util::utf8_to_wide(text.substr(0, equals)), kTrimSet);
        } catch (const std::exception&) {
            key.clear();
        }
    }
    if (key.empty()) {
        throw exc::runtime_exc_t("Line %1 is not valid UTF-8", line_number);
    }
    throw exc::runtime_exc_t("Line %1 is not valid UTF-8 (key '%2')", line_number, util::wide_to_utf8(key));
}

// The trimmed line as an error quotes it: for a key that holds a secret, the key alone.
std::string quotable(const std::wstring& line, const std::wstring& written_key) {
    const std::string key = util::wide_to_utf8(written_key);
    return CAgentOptions::IsSecretOption(key) ? key + " = ***" : util::wide_to_utf8(line);
}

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
        std::string content;
        char buffer[kLineBufferSize];
        for (;;) {
            const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
            content.append(buffer, n);
            if (n < sizeof buffer) {
                if (std::ferror(file.get())) {
                    throw exc::runtime_exc_t("Error reading file");
                }
                break;
            }
        }
        return parse(content);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse configuration file", e);
    }
}

boost::shared_ptr<lin_etcconfig_t> lin_etcconfig_t::parse(const std::string& content) {
    boost::shared_ptr<lin_etcconfig_t> config(new lin_etcconfig_t());
    uint64_t line_number = 0;
    for (const std::string& piece : split_lines(content)) {
        ++line_number;
        // The reader's buffer is a C string: a zero byte ends the line's text.
        const std::string text = piece.c_str();
        std::wstring line;
        try {
            line = util::wstr_trim(util::utf8_to_wide(text), kTrimSet);
        } catch (const std::exception&) {
            throw_not_utf8(line_number, text);
        }
        if (line.empty() || line[0] == L'#') {
            continue;
        }
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) {
            throw exc::runtime_exc_t("Incorrect string at line %1: '%2'", line_number,
                                     util::wide_to_utf8(line));
        }
        const std::wstring written_key = util::wstr_trim(line.substr(0, equals), kTrimSet);
        const std::wstring key = normalize_key(written_key);
        const std::wstring value = util::wstr_trim(line.substr(equals + 1), kTrimSet);
        if (!config->values_.emplace(key, value).second) {
            throw exc::runtime_exc_t("Option is duplicated at line %1: '%2'", line_number,
                                     quotable(line, written_key));
        }
    }
    return config;
}

std::vector<std::string> lin_etcconfig_t::split_lines(const std::string& content) {
    std::vector<std::string> pieces;
    const size_t longest = kLineBufferSize - 1;
    size_t pos = 0;
    while (pos < content.size()) {
        const size_t newline = content.find('\n', pos);
        size_t length = newline == std::string::npos ? content.size() - pos : newline + 1 - pos;
        length = std::min(length, longest);
        pieces.push_back(content.substr(pos, length));
        pos += length;
    }
    return pieces;
}

bool lin_etcconfig_t::entry_key(const std::string& piece, std::wstring& key) {
    try {
        const std::wstring line = util::wstr_trim(util::utf8_to_wide(piece.c_str()), kTrimSet);
        const size_t equals = line.find(L'=');
        if (line.empty() || line[0] == L'#' || equals == std::wstring::npos) {
            return false;
        }
        key = normalize_key(util::wstr_trim(line.substr(0, equals), kTrimSet));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::wstring lin_etcconfig_t::normalize_key(const std::wstring& key) {
    return util::wstr_to_lower(key);
}

bool lin_etcconfig_t::find_value(const std::wstring& key, std::wstring& out) const {
    const auto it = values_.find(normalize_key(key));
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
