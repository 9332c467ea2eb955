#include "CommonLib/logging/dict_log_filter.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"

namespace alglib {
namespace filter {

std::string dict_log_filter_t::filter(const std::string& text) {
    std::lock_guard<std::mutex> lock(filter_mutex_);
    if (!compiled_) {
        return text;
    }
    return compiled_->apply(text);
}

void dict_log_filter_t::add_items(const std::map<std::string, std::string>& items) {
    boost::shared_ptr<compiled_t> compiled;
    uint64_t generation = 0;
    try {
        std::lock_guard<std::mutex> lock(dictionary_mutex_);
        for (const auto& item : items) {
            dictionary_.insert(item);
        }
        compiled = build();
        generation = ++built_generation_;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to build new filter.", e);
    }
    install(compiled, generation);
}

void dict_log_filter_t::remove_items(const std::list<std::string>& keys) {
    boost::shared_ptr<compiled_t> compiled;
    uint64_t generation = 0;
    try {
        std::lock_guard<std::mutex> lock(dictionary_mutex_);
        for (const auto& key : keys) {
            dictionary_.erase(key);
        }
        compiled = build();
        generation = ++built_generation_;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to build new filter.", e);
    }
    install(compiled, generation);
}

boost::shared_ptr<dict_log_filter_t::compiled_t> dict_log_filter_t::build() const {
    compiled_t::items_t items;
    for (const auto& [key, replacement] : dictionary_) {
        items.push_back(boost::make_shared<string_subst_item_tt<char>>(key, replacement, '*'));
    }
    return boost::make_shared<compiled_t>(std::move(items));
}

void dict_log_filter_t::install(const boost::shared_ptr<compiled_t>& compiled, uint64_t generation) {
    // The old automaton is freed outside the lock, so filtering waits only for the swap.
    boost::shared_ptr<compiled_t> old = compiled;
    std::lock_guard<std::mutex> lock(filter_mutex_);
    if (generation > installed_generation_) {
        installed_generation_ = generation;
        old.swap(compiled_);
    }
}

}  // namespace filter
}  // namespace alglib
