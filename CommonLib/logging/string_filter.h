// alglib::filter::string_filter_tt: a compiled dictionary filter: its items and their
// automaton (string_trie.h). It rewrites a text in one pass: at each start position the
// longest match is replaced, matches are taken from left to right, and the bytes of a match
// that overlaps one already replaced and reaches beyond it become the item's mask character:
//
//   alglib::filter::string_filter_tt<char> filter(items);       // {"abc" -> "X", "bcd" -> "Y"}
//   filter.apply("abcd");                                        // "X*"
//
// Immutable after construction; any thread may apply it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/string_subst_item.h"
#include "CommonLib/logging/string_trie.h"

namespace alglib {
namespace filter {

template <typename Char>
class string_filter_tt {
public:
    using item_t = string_subst_item_tt<Char>;
    using string_t = std::basic_string<Char>;
    using items_t = std::list<boost::shared_ptr<item_t>>;

    explicit string_filter_tt(items_t items)
        : items_(std::move(items)), trie_(boost::make_shared<trie_tt<Char, item_t>>(items_)) {}

    // The rewritten text; a copy when nothing matches.
    string_t apply(const string_t& text) const {
        std::vector<match_t> matches;
        trie_->find_all(text, [&](size_t end, const boost::shared_ptr<item_t>& item) {
            matches.push_back(match_t{end - item->key().size(), end, item.get()});
        });
        if (matches.empty()) {
            return text;
        }
        // By start, the longer first, then one per start: the longest.
        std::stable_sort(matches.begin(), matches.end(), [](const match_t& a, const match_t& b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        matches.erase(std::unique(matches.begin(), matches.end(),
                                  [](const match_t& a, const match_t& b) { return a.start == b.start; }),
                      matches.end());

        size_t reserve = text.size();
        for (const match_t& m : matches) {
            const size_t replacement = m.item->replacement().size();
            if (replacement > m.end - m.start) {
                reserve += replacement - (m.end - m.start);
            }
        }
        string_t result;
        result.reserve(reserve);
        size_t pos = 0;
        for (const match_t& m : matches) {
            if (m.start >= pos) {
                result.append(text, pos, m.start - pos);
                result.append(m.item->replacement());
                pos = m.end;
            } else if (m.end > pos) {
                result.append(m.end - pos, m.item->mask());
                pos = m.end;
            }
        }
        result.append(text, pos, string_t::npos);
        return result;
    }

    const items_t& items() const { return items_; }

private:
    struct match_t {
        size_t start;
        size_t end;
        const item_t* item;
    };

    items_t items_;  // in dictionary order
    boost::shared_ptr<trie_tt<Char, item_t>> trie_;
};

}  // namespace filter
}  // namespace alglib
