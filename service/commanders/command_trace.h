// The frame of every commander method: an optional scoped trace on the "tpx" log around the
// exchange, and the method's context line added to any failure.
//
//   return detail::run_traced("List pools", "Failed to get list pools", [&] { return ...; });
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/trace.h"
#include "service/tpx_section.h"

namespace commanders {
namespace detail {

// Runs `body`; with a non-empty `trace_text` inside a trace that ends " ok." after the body and
// " Failed." when it throws. Any std::exception gets `context` as a trace line and goes on.
template <typename Body>
auto run_traced(const std::string& trace_text, const std::string& context, Body body) -> decltype(body()) {
    try {
        std::unique_ptr<logging::trace_t> trace;
        if (!trace_text.empty()) {
            trace = std::make_unique<logging::trace_t>(service::tpx_section(), trace_text);
        }
        if constexpr (std::is_void<decltype(body())>::value) {
            body();
            if (trace) {
                trace->ok();
            }
        } else {
            auto result = body();
            if (trace) {
                trace->ok();
            }
            return result;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(context, e);
    }
}

}  // namespace detail
}  // namespace commanders
