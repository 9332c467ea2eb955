#include "CommonLib/errors/exc_operations.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace exc {

std::string get_what_with_trace_info(const std::exception& e) {
    const char* what = e.what();
    std::string text = what != nullptr ? what : "";
    if (const auto* base = dynamic_cast<const exc_base_t*>(&e)) {
        const std::string info = base->trace_info().to_text();
        if (!info.empty()) {
            text += '\n';
            text += info;
        }
    }
    return text;
}

uint64_t get_thread_id(const std::exception& e) noexcept {
    const auto* base = dynamic_cast<const exc_base_t*>(&e);
    return base != nullptr ? base->thread_id() : 0;
}

boost::shared_ptr<exc_base_t> clone_exception(const std::exception& e) {
    if (const auto* base = dynamic_cast<const exc_base_t*>(&e)) {
        return base->clone();
    }
    const char* what = e.what();
    return boost::make_shared<runtime_exc_t>(std::string(what != nullptr ? what : ""));
}

boost::shared_ptr<exc_base_t> clone_exception_filtered(const exc_filter_t& filter, const std::exception& e) {
    boost::shared_ptr<exc_base_t> copy = clone_exception(e);
    copy->apply_filter(filter.get_msg_filter());
    return copy;
}

bool has_trace_event(int id, const std::exception& e) {
    // Reading the caught object directly answers the same as reading a clone of it.
    const auto* base = dynamic_cast<const exc_base_t*>(&e);
    return base != nullptr && base->trace_info().has_event(id);
}

}  // namespace exc
