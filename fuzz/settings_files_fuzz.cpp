// Settings files as they lie on disk. The first byte's low bit chooses the kind of the rest:
// - an environment-style file (KEY=VALUE, "#" comments, quoted values), read from its content
//   and from a file alike, never failing; no value keeps a quote at either end;
// - the agent options file "/etc/KavorAgentConfig", loaded into a record of its own: whatever
//   the file holds (lines that are not UTF-8, repeated keys, lines cut at the reader's buffer),
//   the value of the secret option never reaches the log. The file is loaded twice, the second
//   time with the letters of every secret value changed: a secret value the log shows in the
//   first load and not in the second is a finding.
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/config/env_config_file.h"
#include "CommonLib/config/lin_etcconfig.h"
#include "CommonLib/errors/exc_base.h"
#include "fuzz/support/fuzz_support.h"

namespace {

const char kSecretKey[] = "objectstoragetlsrevocationcheckproxypassword";
const wchar_t kSecretWideKey[] = L"objectstoragetlsrevocationcheckproxypassword";

class fresh_options_t : public CAgentOptions {
public:
    fresh_options_t() = default;
};

void write_file(const std::string& path, const std::string& content) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        KAVOR_FUZZ_CHECK(out.good());
    }
    // Owned by the fuzzing user and closed to others: as root, the secret is taken.
    ::chmod(path.c_str(), 0600);
}

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Each letter one further in the alphabet: same length, same bytes otherwise, still (or still
// not) UTF-8.
std::string shifted(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = c == 'z' ? 'a' : static_cast<char>(c + 1);
        } else if (c >= 'A' && c <= 'Z') {
            c = c == 'Z' ? 'A' : static_cast<char>(c + 1);
        }
    }
    return text;
}

bool has_letter(const std::string& text) {
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            return true;
        }
    }
    return false;
}

// The file with the letters of every secret value shifted, and those values (as read: trimmed),
// line by line as the reader cuts the file.
std::string with_secrets_shifted(const std::string& content, std::vector<std::string>& secrets) {
    std::string changed;
    for (const std::string& piece : lin::lin_etcconfig_t::split_lines(content)) {
        const std::string text = piece.substr(0, piece.find('\0'));
        const size_t eq = text.find('=');
        // The key as its bytes spell it, or as the reader decodes it (an overlong form of a
        // letter is that letter).
        std::wstring key;
        const bool secret = eq != std::string::npos &&
                            (lowered(trimmed(text.substr(0, eq))) == kSecretKey ||
                             (lin::lin_etcconfig_t::entry_key(piece, key) && key == kSecretWideKey));
        if (!secret) {
            changed += piece;
            continue;
        }
        secrets.push_back(trimmed(text.substr(eq + 1)));
        changed += piece.substr(0, eq + 1) + shifted(piece.substr(eq + 1));
    }
    return changed;
}

std::string load_log(const std::string& path, const std::string& content) {
    write_file(path, content);
    fuzz_support::log_text_t::attach().take();
    fresh_options_t options;
    options.LoadFrom(path);
    return fuzz_support::log_text_t::attach().take();
}

void agent_options(const std::string& content) {
    std::vector<std::string> secrets;
    const std::string changed = with_secrets_shifted(content, secrets);
    const std::string path = fuzz_support::temp_folder() + "/KavorAgentConfig";
    const std::string log = load_log(path, content);
    const std::string changed_log = load_log(path, changed);
    for (const std::string& secret : secrets) {
        if (secret.size() < 4 || !has_letter(secret)) {
            continue;  // too short or too plain to tell from the log's other text
        }
        KAVOR_FUZZ_CHECK(log.find(secret) == std::string::npos ||
                         changed_log.find(secret) != std::string::npos);
    }
}

void environment_file(const std::string& content) {
    const configuration_map_t from_content = ReadConfigurationBuffer(content, true);
    const std::string path = fuzz_support::temp_folder() + "/environment";
    write_file(path, content);
    const configuration_map_t from_file = ReadConfigurationFile(path, true);
    KAVOR_FUZZ_CHECK(from_file == from_content);
    for (const auto& entry : from_content) {
        const std::string& value = entry.second;
        KAVOR_FUZZ_CHECK(entry.first.find('=') == std::string::npos);
        KAVOR_FUZZ_CHECK(value.empty() || (value.front() != '"' && value.front() != '\'' &&
                                           value.back() != '"' && value.back() != '\''));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::log_text_t::attach().take();
    fuzz_support::input_t in(data, size);
    const bool options_file = (in.byte() & 1) != 0;
    const std::string content = in.rest();
    if (options_file) {
        agent_options(content);
    } else {
        environment_file(content);
    }
    fuzz_support::log_text_t::attach().take();
    return 0;
}
