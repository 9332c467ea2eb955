// alglib::filter::trie_tt: the multi-pattern automaton (Aho-Corasick) over the search strings of
// a set of items (string_subst_item.h). It finds every occurrence of every search string in
// one pass over a text:
//
//   alglib::filter::trie_tt<char, item_t> trie(items);
//   trie.find_all(text, [](size_t end, const boost::shared_ptr<item_t>& item) { ... });
//
// Built once and never changed afterwards, so any number of threads may search it. An empty
// search string matches nothing.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <queue>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

namespace alglib {
namespace filter {

template <typename Char, typename Item>
struct trie_node_tt {
    // The next node for each following character.
    std::map<Char, trie_node_tt*> children;
    // The node of the longest proper suffix that is also a prefix of some search string; null
    // only for the root.
    trie_node_tt* failure = nullptr;
    // The nearest node along the failure chain (this node excluded) that ends a search string.
    trie_node_tt* output = nullptr;
    // The item whose search string ends exactly here; empty for inner nodes.
    boost::shared_ptr<Item> item;
};

template <typename Char, typename Item>
class trie_tt {
public:
    using node_t = trie_node_tt<Char, Item>;
    using string_t = std::basic_string<Char>;

    // The automaton of the items' search strings; two items with one search string leave the
    // later one at its node.
    explicit trie_tt(const std::list<boost::shared_ptr<Item>>& items) {
        nodes_.push_back(boost::make_shared<node_t>());
        root_ = nodes_.front().get();
        for (const auto& item : items) {
            add(item);
        }
        link();
    }
    trie_tt(const trie_tt&) = delete;
    trie_tt& operator=(const trie_tt&) = delete;

    // Calls on_match(end, item) for every occurrence, in order of its end position (the number
    // of characters consumed), and for one end the longest search string first.
    template <typename OnMatch>
    void find_all(const string_t& text, OnMatch&& on_match) const {
        const node_t* node = root_;
        for (size_t i = 0; i < text.size(); ++i) {
            node = step(node, text[i]);
            if (node->item) {
                on_match(i + 1, node->item);
            }
            for (const node_t* out = node->output; out != nullptr; out = out->output) {
                on_match(i + 1, out->item);
            }
        }
    }

private:
    void add(const boost::shared_ptr<Item>& item) {
        const string_t& key = item->key();
        if (key.empty()) {
            return;
        }
        node_t* node = root_;
        for (const Char c : key) {
            auto found = node->children.find(c);
            if (found == node->children.end()) {
                nodes_.push_back(boost::make_shared<node_t>());
                node_t* child = nodes_.back().get();
                child->failure = root_;
                found = node->children.emplace(c, child).first;
            }
            node = found->second;
        }
        node->item = item;
    }

    // Failure and output links, breadth-first from the root.
    void link() {
        std::queue<node_t*> pending;
        pending.push(root_);
        while (!pending.empty()) {
            node_t* node = pending.front();
            pending.pop();
            for (const auto& [c, child] : node->children) {
                child->failure = root_;
                for (node_t* f = node->failure; f != nullptr; f = f->failure) {
                    const auto next = f->children.find(c);
                    if (next != f->children.end()) {
                        child->failure = next->second;
                        break;
                    }
                }
                child->output = child->failure->item ? child->failure : child->failure->output;
                pending.push(child);
            }
        }
    }

    const node_t* step(const node_t* node, Char c) const {
        for (const node_t* n = node; n != nullptr; n = n->failure) {
            const auto next = n->children.find(c);
            if (next != n->children.end()) {
                return next->second;
            }
        }
        return root_;
    }

    std::list<boost::shared_ptr<node_t>> nodes_;  // owns every node; the root first
    node_t* root_ = nullptr;
};

}  // namespace filter
}  // namespace alglib
