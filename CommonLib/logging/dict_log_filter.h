// alglib::filter::dict_log_filter_t: the log filter (log_filter.h) that replaces the search
// strings of a dictionary by their replacements, so that given words (values that must not
// appear in logs or in errors sent to a peer) never leave the process:
//
//   auto filter = boost::make_shared<alglib::filter::dict_log_filter_t>();
//   filter->add_items({{"s3cr3t", "[password]"}});
//   filter->filter("login with s3cr3t");          // "login with [password]"
//
// Matching is exact and byte-wise (case counts). At each start position the longest search
// string wins, matches are replaced from left to right, and a match overlapping one already
// replaced puts "*" over its bytes beyond it ({"abc"->"X", "bcd"->"Y"} turns "abcd" into
// "X*"). Empty search strings match nothing.
//
// Thread-safe: texts are filtered one at a time per filter, each in one pass whatever the size
// of the dictionary; a change builds the new automaton without holding up filtering and only
// swaps it in between two texts.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_filter.h"
#include "CommonLib/logging/string_filter.h"

namespace alglib {
namespace filter {

class dict_log_filter_t : public logging::log_filter_t {
public:
    // Empty dictionary: every text passes unchanged.
    dict_log_filter_t() = default;

    // The rewritten text; a copy when no search string occurs.
    std::string filter(const std::string& text) override;
    // Adds the pairs; a search string already present keeps its replacement. Then the filter
    // is rebuilt. A failure raises the exception with the message line "Failed to build new
    // filter." added; the filter in use stays, the pairs inserted before the failure stay.
    void add_items(const std::map<std::string, std::string>& items) override;
    // Removes the listed search strings that are present, then rebuilds as add_items.
    void remove_items(const std::list<std::string>& keys) override;

private:
    using compiled_t = string_filter_tt<char>;

    // Under dictionary_mutex_.
    boost::shared_ptr<compiled_t> build() const;
    // Swaps in a filter built as number `generation`, unless a later one is in already (two
    // changes racing between their builds and their swaps).
    void install(const boost::shared_ptr<compiled_t>& compiled, uint64_t generation);

    // The two mutexes are never held together.
    std::mutex filter_mutex_;
    boost::shared_ptr<compiled_t> compiled_;  // guarded by filter_mutex_; empty until a change
    uint64_t installed_generation_ = 0;       // guarded by filter_mutex_
    std::mutex dictionary_mutex_;
    std::map<std::string, std::string> dictionary_;  // guarded by dictionary_mutex_
    uint64_t built_generation_ = 0;                  // guarded by dictionary_mutex_
};

}  // namespace filter
}  // namespace alglib
