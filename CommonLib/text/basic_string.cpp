#include "CommonLib/text/basic_string.h"

#include <cctype>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/text/string_ops.h"

std::vector<std::string> CBasicString::Split(const std::string& text, const std::string& delimiters,
                                             bool keep_empty, bool case_sensitive) {
    std::vector<std::string> tokens;
    if (text.empty()) {
        return tokens;
    }
    std::string set = delimiters;
    if (!case_sensitive) {
        try {
            set = util::str_to_lower(delimiters);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("%1: IndexOf failed.", "CBasicString", e);
        }
    }
    const auto is_delimiter = [&](char c) {
        const char examined =
            case_sensitive ? c : static_cast<char>(::tolower(static_cast<unsigned char>(c)));
        return set.find(examined) != std::string::npos;
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_delimiter(text[i])) {
            if (i > start || keep_empty) {
                tokens.push_back(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        tokens.push_back(text.substr(start));
    }
    return tokens;
}
