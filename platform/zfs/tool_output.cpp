#include "platform/zfs/tool_output.h"

#include <cmath>
#include <cstdlib>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {
namespace {

[[noreturn]] void Unexpected(const std::string& what, std::string_view line) {
    throw ToolError(EZFS_UNKNOWN, "unexpected " + what + " line: [" + std::string(line) + "]");
}

std::string TrimRight(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return std::string(text.substr(0, end));
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            lines.emplace_back(text, start, end - start);
        }
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::vector<PropertyRow> ParsePropertyRows(const std::string& text) {
    std::vector<PropertyRow> rows;
    for (const auto& line : SplitLines(text)) {
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        const std::size_t last = line.rfind('\t');
        if (second == std::string::npos || last <= second) {
            Unexpected("zfs get", line);
        }
        PropertyRow row;
        row.name = line.substr(0, first);
        row.property = line.substr(first + 1, second - first - 1);
        row.value = line.substr(second + 1, last - second - 1);
        row.source = line.substr(last + 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

int ParsePropertySource(const std::string& source, std::string* from) {
    static const std::string inherited = "inherited from ";
    if (source.compare(0, inherited.size(), inherited) == 0) {
        if (from != nullptr) {
            *from = source.substr(inherited.size());
        }
        return ZPROP_SRC_INHERITED;
    }
    if (source == "default") {
        return ZPROP_SRC_DEFAULT;
    }
    if (source == "local") {
        return ZPROP_SRC_LOCAL;
    }
    if (source == "temporary") {
        return ZPROP_SRC_TEMPORARY;
    }
    if (source == "received") {
        return ZPROP_SRC_RECEIVED;
    }
    return ZPROP_SRC_NONE;
}

bool ParseUnsigned(std::string_view text, uint64_t* value) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10) {
            return false;
        }
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool ParseRoundedSize(std::string_view text, uint64_t* bytes) {
    if (text.empty()) {
        return false;
    }
    static const std::string_view suffixes = "BKMGTPE";
    int shift = 0;
    std::string_view number = text;
    const std::size_t s = suffixes.find(text.back());
    if (s != std::string_view::npos) {
        shift = static_cast<int>(s) * 10;
        number.remove_suffix(1);
    }
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string_view::npos ||
        number.find('.') != number.rfind('.') || number.front() == '.' || number.back() == '.') {
        return false;
    }
    if (number.find('.') == std::string_view::npos && shift == 0) {
        return ParseUnsigned(number, bytes);
    }
    const double value = std::strtod(std::string(number).c_str(), nullptr);
    const double scaled = std::ldexp(value, shift);
    if (!(scaled >= 0) || scaled >= 18446744073709551615.0) {
        return false;
    }
    // Rounded as a double: llround's signed result cannot hold sizes from 8 EiB up. Doubles that
    // large are whole numbers, so the rounded value stays below 2^64.
    *bytes = static_cast<uint64_t>(std::round(scaled));
    return true;
}

PoolLayout ParsePoolStatus(const std::string& text) {
    PoolLayout layout;
    const auto lines = [&text] {
        std::vector<std::string> all;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            all.emplace_back(text, start, end - start);
            start = end + 1;
        }
        return all;
    }();
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find("config:") == std::string::npos) {
        ++i;
    }
    while (i < lines.size() && (lines[i].find("config:") != std::string::npos || IsBlank(lines[i]))) {
        ++i;
    }
    if (i >= lines.size()) {
        throw ToolError(EZFS_UNKNOWN, "zpool status shows no device configuration");
    }
    const std::string& header = lines[i];
    const std::size_t nameColumn = header.find("NAME");
    const std::size_t stateColumn = header.find("STATE");
    if (nameColumn == std::string::npos || stateColumn == std::string::npos || stateColumn <= nameColumn) {
        Unexpected("zpool status header", header);
    }
    ++i;

    // Nodes are placed by their indentation (two blanks a level); `path` holds the open nodes.
    std::vector<VdevNode>* section = nullptr;
    std::vector<VdevNode*> path;
    bool poolSeen = false;
    for (; i < lines.size() && !IsBlank(lines[i]); ++i) {
        const std::string& line = lines[i];
        if (line.size() <= nameColumn || line.compare(0, nameColumn, header, 0, nameColumn) != 0) {
            Unexpected("zpool status device", line);
        }
        std::size_t indent = 0;
        while (nameColumn + indent < line.size() && line[nameColumn + indent] == ' ') {
            ++indent;
        }
        if (indent % 2 != 0) {
            Unexpected("zpool status device", line);
        }
        const std::size_t depth = indent / 2;
        const std::size_t nameStart = nameColumn + indent;
        std::string name;
        if (nameStart < stateColumn) {
            name = TrimRight(std::string_view(line).substr(nameStart, stateColumn - nameStart));
        } else {
            name = TrimRight(std::string_view(line).substr(nameStart));
        }
        const bool hasColumns =
            line.size() > stateColumn && !IsBlank(std::string_view(line).substr(stateColumn));
        if (depth == 0) {
            path.clear();
            if (!poolSeen) {
                layout.pool = name;
                poolSeen = true;
                section = &layout.data;
            } else if (!hasColumns && name == "logs") {
                section = &layout.logs;
            } else if (!hasColumns && name == "cache") {
                section = &layout.cache;
            } else if (!hasColumns && name == "spares") {
                section = &layout.spares;
            } else {
                Unexpected("zpool status section", line);
            }
            continue;
        }
        if (section == nullptr || depth > path.size() + 1) {
            Unexpected("zpool status device", line);
        }
        path.resize(depth - 1);
        std::vector<VdevNode>& siblings = path.empty() ? *section : path.back()->children;
        siblings.push_back(VdevNode{name, {}});
        path.push_back(&siblings.back());
    }
    if (!poolSeen) {
        throw ToolError(EZFS_UNKNOWN, "zpool status shows no pool");
    }
    return layout;
}

}  // namespace zfsstandin
