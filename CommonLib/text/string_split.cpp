#include "CommonLib/text/string_split.h"

namespace util {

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

}  // namespace util
