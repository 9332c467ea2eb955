// logging::log_filter_t: the interface of a log text filter, which rewrites texts before they
// are written (the dictionary filter replaces sensitive words). Exceptions reach it through
// exc::exc_msg_filter_t to filter their lines the same way.
#pragma once

#include <list>
#include <map>
#include <string>

namespace logging {

class log_filter_t {
public:
    // The rewritten text.
    virtual std::string filter(const std::string& text) = 0;
    // Adds search strings (keys) with their replacements (values).
    virtual void add_items(const std::map<std::string, std::string>& items) = 0;
    // Removes search strings.
    virtual void remove_items(const std::list<std::string>& keys) = 0;
    virtual ~log_filter_t() = default;
};

}  // namespace logging
