#include "CommonLib/text/string_split.h"

#include <cerrno>
#include <cstdlib>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/text_encoding.h"

namespace util {

namespace {

template <typename S>
bool split_once_nocase(const S& text, const S& separator, S& before, S& after) {
    const size_t hit = detail::find_nocase_from(text, separator, 0);
    if (hit == S::npos) {
        return false;
    }
    // Built first: `text` may be one of the outputs.
    S head = text.substr(0, hit);
    S tail = text.substr(hit + separator.size());
    before = std::move(head);
    after = std::move(tail);
    return true;
}

template <typename S>
void split_nocase(const S& text, const S& separator, std::vector<S>& parts) {
    if (separator.empty()) {
        throw exc::runtime_exc_t("Cannot split text at an empty separator.");
    }
    // Scanning on from the end of each match gives the parts that splitting the rest again and
    // again would give, without copying the rest each time.
    size_t start = 0;
    for (size_t hit = detail::find_nocase_from(text, separator, 0); hit != S::npos;
         hit = detail::find_nocase_from(text, separator, start)) {
        parts.push_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    parts.push_back(text.substr(start));
}

template <typename S>
void split_chunks(const S& text, size_t size, std::vector<S>& chunks) {
    if (size == 0) {
        throw exc::runtime_exc_t("Cannot split text into chunks of size 0.");
    }
    chunks.clear();
    for (size_t pos = 0; pos < text.size(); pos += size) {
        chunks.push_back(text.substr(pos, size));
    }
}

}  // namespace

void str_split(const std::string& text, const std::string& delimiters, std::vector<std::string>& parts,
               bool keep_empty) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t hit = text.find_first_of(delimiters, pos);
        const size_t end = hit == std::string::npos ? text.size() : hit;
        if (end > pos || keep_empty) {
            parts.emplace_back(text, pos, end - pos);
        }
        if (hit == std::string::npos) {
            break;
        }
        pos = hit + 1;
    }
}

void str_split_char(const std::string& text, char delimiter, std::vector<std::string>& parts,
                    bool keep_empty) {
    str_split(text, std::string(1, delimiter), parts, keep_empty);
}

void wstr_split(const std::wstring& text, const std::wstring& delimiters, std::vector<std::wstring>& parts,
                bool keep_empty) {
    parts.clear();
    std::vector<std::string> narrow;
    str_split(wide_to_utf8(text), wide_to_utf8(delimiters), narrow, keep_empty);
    parts.reserve(narrow.size());
    for (const std::string& part : narrow) {
        parts.push_back(utf8_to_wide(part));
    }
}

boost::shared_ptr<std::vector<std::wstring>> wstr_split(const std::wstring& text,
                                                        const std::wstring& delimiters) {
    auto parts = boost::make_shared<std::vector<std::wstring>>();
    wstr_split(text, delimiters, *parts, true);
    return parts;
}

bool str_split_once_nocase(const std::string& text, const std::string& separator, std::string& before,
                           std::string& after) {
    return split_once_nocase(text, separator, before, after);
}

bool wstr_split_once_nocase(const std::wstring& text, const std::wstring& separator, std::wstring& before,
                            std::wstring& after) {
    return split_once_nocase(text, separator, before, after);
}

void str_split_nocase(const std::string& text, const std::string& separator,
                      std::vector<std::string>& parts) {
    split_nocase(text, separator, parts);
}

void wstr_split_nocase(const std::wstring& text, const std::wstring& separator,
                       std::vector<std::wstring>& parts) {
    split_nocase(text, separator, parts);
}

std::vector<std::string> str_split_and_trim(const std::string& text, const std::string& separator,
                                            const std::string& trim) {
    const std::string skip = trim + separator;
    std::vector<std::string> parts;
    size_t pos = text.find_first_not_of(skip);
    while (pos != std::string::npos) {
        const size_t hit = text.find(separator, pos);
        std::string part = text.substr(pos, hit == std::string::npos ? std::string::npos : hit - pos);
        const size_t last = part.find_last_not_of(skip);
        part.erase(last == std::string::npos ? 0 : last + 1);
        parts.push_back(std::move(part));
        if (hit == std::string::npos) {
            break;
        }
        pos = text.find_first_not_of(skip, hit + 1);
    }
    return parts;
}

void str_split_chunks(const std::string& text, size_t size, std::vector<std::string>& chunks) {
    split_chunks(text, size, chunks);
}

void wstr_split_chunks(const std::wstring& text, size_t size, std::vector<std::wstring>& chunks) {
    split_chunks(text, size, chunks);
}

std::vector<int64_t> parse_integer_list(const std::string& text, int base) {
    std::vector<int64_t> values;
    const char* pos = text.c_str();
    const int saved = errno;
    while (*pos != '\0') {
        char* end = nullptr;
        const long long value = std::strtoll(pos, &end, base);
        if (end == pos) {
            break;
        }
        values.push_back(static_cast<int64_t>(value));
        pos = end;
    }
    errno = saved;  // a clamped value is no error here
    return values;
}

std::vector<std::string> split_arguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::string argument;
    char quote = '\0';
    for (const char c : text) {
        if (quote != '\0') {
            argument += c;
            if (c == quote) {
                quote = '\0';
            }
        } else if (c == ' ') {
            if (!argument.empty()) {
                arguments.push_back(std::move(argument));
                argument.clear();
            }
        } else {
            if (c == '"' || c == '\'') {
                quote = c;
            }
            argument += c;
        }
    }
    if (quote != '\0') {
        throw exc::runtime_exc_t("Inconsistent argument string");
    }
    if (!argument.empty()) {
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

void str_split_quoted(const std::string& text, std::vector<std::string>& parts) {
    bool in_double = false;
    bool in_single = false;
    std::string argument;
    for (const char c : text) {
        if (!in_double && !in_single) {
            if (c == ' ' || c == '\t') {
                if (!argument.empty()) {
                    parts.push_back(std::move(argument));
                    argument.clear();
                }
            } else if (c == '\'') {
                in_single = true;
            } else if (c == '"') {
                in_double = true;
            } else {
                argument += c;
            }
        } else if (c == '\'') {
            in_single = !in_single;
            if (in_double && !argument.empty()) {
                argument += c;
            }
        } else if (c == '"') {
            in_double = !in_double;
            if (in_single && !argument.empty()) {
                argument += c;
            }
        } else {
            argument += c;
        }
    }
    if (!argument.empty()) {
        parts.push_back(std::move(argument));
    }
    if (in_double || in_single) {
        throw exc::runtime_exc_t("Failed to separate string [%1]. Invalid quote order", text);
    }
}

}  // namespace util
