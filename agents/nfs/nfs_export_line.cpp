#include "agents/nfs/nfs_export_line.h"

#include <exception>
#include <string>
#include <vector>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/trimming_and_affixes.h"

namespace {

constexpr size_t kEscapeLength = 3;

// The escapes exportfs writes for bytes it will not print as they are (a blank is "\040").
std::string decode_octal_escapes(const std::string& path) {
    try {
        std::string decoded;
        decoded.reserve(path.size());
        size_t i = 0;
        while (i < path.size()) {
            if (path[i] != '\\') {
                decoded += path[i++];
                continue;
            }
            if (path.size() - i - 1 < kEscapeLength) {
                throw exc::runtime_exc_t("Less than [%1] symbols after backslash", kEscapeLength);
            }
            const std::string digits = path.substr(i + 1, kEscapeLength);
            // Read as std::stoi reads it, so that what was accepted before still is.
            const int code = std::stoi(digits, nullptr, 8);
            if (code < 32 || code > 126) {
                throw exc::runtime_exc_t("Invalid ascii code [%1] from oct string [%2]",
                                         static_cast<unsigned>(code), digits);
            }
            decoded += static_cast<char>(code);
            i += 1 + kEscapeLength;
        }
        return decoded;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to replace oct symbols to ascii in string [%1].", path, e);
    }
}

std::vector<std::string> split_tokens(const std::string& line) {
    std::vector<std::string> tokens;
    if (line[0] != '"') {
        util::str_split(line, " ", tokens, false);
        return tokens;
    }
    const size_t end = line.find('"', 1);
    if (end == std::string::npos) {
        throw exc::runtime_exc_t("Unable to find end closing quotation mark");
    }
    tokens.push_back(line.substr(1, end - 1));
    util::str_split(line.substr(end + 1), " ", tokens, false);
    return tokens;
}

}  // namespace

SNfsExportPoint ParseNfsExportLine(const std::string& line, bool decode) {
    try {
        if (line.empty()) {
            throw exc::runtime_exc_t("Nfs export point string is empty");
        }
        const std::vector<std::string> tokens = split_tokens(line);
        // An empty quoted path ("\"\"(rw)") has no line to be written back as: refused like none.
        if (tokens.empty() || tokens[0].empty()) {
            throw exc::runtime_exc_t("Unable to parse nfs export dir path");
        }
        SNfsExportPoint point;
        point.path = decode ? decode_octal_escapes(tokens[0]) : tokens[0];
        if (tokens.size() < 2) {
            throw exc::runtime_exc_t("Unable to parse nfs client entry");
        }
        for (size_t i = 1; i < tokens.size(); ++i) {
            point.clients.push_back(ParseNfsClientEntry(tokens[i]));
        }
        return point;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to parse nfs export point [%1].", line, e);
    }
}

SNfsClientEntry ParseNfsClientEntry(const std::string& token) {
    try {
        if (token.empty()) {
            throw exc::runtime_exc_t("Nfs client entry is empty");
        }
        const size_t open = token.find('(');
        if (open == std::string::npos) {
            throw exc::runtime_exc_t("Unable to split string into nfs client and options");
        }
        SNfsClientEntry entry;
        entry.client = token.substr(0, open);
        std::string options = token.substr(open + 1);
        while (!options.empty() && options.back() == ')') {
            options.pop_back();
        }
        if (entry.client.empty()) {
            entry.client = "*";
        }
        entry.options = ParseNfsClientOptions(options);
        return entry;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to parse nfs client entry [%1].", token, e);
    }
}

SNfsClientEntry::options_t ParseNfsClientOptions(const std::string& text) {
    try {
        std::vector<std::string> pieces;
        util::str_split(text, ",", pieces, false);
        SNfsClientEntry::options_t options;
        for (const std::string& piece : pieces) {
            const size_t equals = piece.find('=');
            const std::string name =
                util::str_trim(equals == std::string::npos ? piece : piece.substr(0, equals), " ");
            const std::string value =
                equals == std::string::npos ? "" : util::str_trim(piece.substr(equals + 1), " ");
            const auto stored = options.find(name);
            if (stored == options.end()) {
                options.emplace(name, value);
            } else if (stored->second != value) {
                throw exc::runtime_exc_t(
                    "Unable to add nfs client option [%1] because it already exists [%2]",
                    FormatNfsClientOption(name, value), FormatNfsClientOption(stored->first, stored->second));
            }
        }
        return options;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to parse nfs client options [%1].", text, e);
    }
}

std::string FormatNfsClientOption(const std::string& name, const std::string& value) {
    return value.empty() ? name : name + "=" + value;
}

std::string FormatNfsClientOptions(const SNfsClientEntry& entry) {
    std::string text;
    for (const auto& option : entry.options) {
        if (!text.empty()) {
            text += ',';
        }
        text += FormatNfsClientOption(option.first, option.second);
    }
    return text;
}

std::string FormatNfsClientEntry(const SNfsClientEntry& entry) {
    return entry.client + "(" + FormatNfsClientOptions(entry) + ")";
}

std::string FormatNfsClients(const SNfsExportPoint& point) {
    std::string text;
    for (const SNfsClientEntry& entry : point.clients) {
        if (!text.empty()) {
            text += ' ';
        }
        text += FormatNfsClientEntry(entry);
    }
    return text;
}

std::string FormatNfsExportLine(const SNfsExportPoint& point) {
    const bool quoted = point.path.find(' ') != std::string::npos;
    const std::string path = quoted ? "\"" + point.path + "\"" : point.path;
    return path + " " + FormatNfsClients(point);
}

std::string DescribeNfsClientEntry(const SNfsClientEntry& entry) {
    return "client: [" + entry.client + "] options: [" + FormatNfsClientOptions(entry) + "]";
}

std::string DescribeNfsClients(const SNfsExportPoint& point) {
    std::string text;
    for (const SNfsClientEntry& entry : point.clients) {
        const std::string one = DescribeNfsClientEntry(entry);
        if (!text.empty()) {
            text += ' ';
        }
        text += one;
    }
    return text;
}

std::string DescribeNfsExportPoint(const SNfsExportPoint& point) {
    return "path: [" + point.path + "] clients: [" + DescribeNfsClients(point) + "]";
}
