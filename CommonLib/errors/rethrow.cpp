#include "CommonLib/errors/rethrow.h"

#include <boost/system/system_error.hpp>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"

namespace exc {
namespace {

void add_context(exc_base_t& target, line_kind_t kind, const std::string& text, const trace_info_t& info) {
    if (kind == line_kind_t::message) {
        target.add_message(text);
    } else {
        target.add_trace(text);
    }
    target.trace_info().merge(info);
}

}  // namespace

void rethrow_with_context(line_kind_t kind, const std::string& text, const std::exception& e,
                          const trace_info_t& info) {
    if (const auto* base = dynamic_cast<const exc_base_t*>(&e)) {
        // The caught exception object itself, changed in place: its class, lines, code and
        // thread id travel on. A handler binds the thrown object, which is never const.
        auto& target = const_cast<exc_base_t&>(*base);
        add_context(target, kind, text, info);
        if (std::current_exception()) {
            throw;
        }
        // Called outside any handler: nothing to rethrow, so throw a copy of the same class
        // rather than ending the process.
        target.raise();
    }

    const char* what = e.what();
    std::string first = what != nullptr ? what : "";
    int code = 0;
    if (const auto* system = dynamic_cast<const boost::system::system_error*>(&e)) {
        code = system->code().value();
        // A failed conversion sets errno; the caller may still want to read its own.
        errno_guard_t keep;
        first = util::mb_to_utf8_nothrow(first);
    }
    runtime_exc_t converted(first);
    converted.set_code(code);
    add_context(converted, kind, text, info);
    throw converted;
}

void rethrow_with_message(const std::string& msg, const std::exception& e) {
    rethrow_with_context(line_kind_t::message, msg, e, trace_info_t());
}

void rethrow_with_trace(const std::string& msg, const std::exception& e) {
    rethrow_with_context(line_kind_t::trace, msg, e, trace_info_t());
}

void rethrow_with_message(const std::string& msg, const std::exception& e, const trace_info_t& info) {
    rethrow_with_context(line_kind_t::message, msg, e, info);
}

void rethrow_with_trace(const std::string& msg, const std::exception& e, const trace_info_t& info) {
    rethrow_with_context(line_kind_t::trace, msg, e, info);
}

}  // namespace exc
