// alglib::filter::string_subst_item_tt: one entry of a dictionary filter (dict_log_filter.h):
// a search string, the text that replaces it and the mask character that hides the bytes of a
// match overlapping one already replaced.
//
//   auto item = boost::make_shared<alglib::filter::string_subst_item_tt<char>>("secret", "***");
//
// Immutable after construction, so any thread may read it.
#pragma once

#include <string>

namespace alglib {
namespace filter {

// What the automaton (string_trie.h) needs of an item: its search string.
template <typename Char>
class string_dict_item_tt {
public:
    using string_t = std::basic_string<Char>;

    virtual const string_t& key() const = 0;
    virtual ~string_dict_item_tt() = default;
};

template <typename Char>
class string_subst_item_tt : public string_dict_item_tt<Char> {
public:
    using string_t = std::basic_string<Char>;

    string_subst_item_tt(string_t key, string_t replacement, Char mask = Char('*'))
        : key_(std::move(key)), replacement_(std::move(replacement)), mask_(mask) {}

    const string_t& key() const override { return key_; }
    virtual const string_t& replacement() const { return replacement_; }
    Char mask() const { return mask_; }

private:
    string_t key_;
    string_t replacement_;
    Char mask_;
};

}  // namespace filter
}  // namespace alglib
