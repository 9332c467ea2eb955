#include "service/handlers/handler_frame.h"

#include <exception>
#include <utility>

#include "CommonLib/logging/trace.h"
#include "service/tpx_section.h"

namespace handlers {
namespace detail {

handler_frame_t::handler_frame_t(std::string title, wrap::CInvokeOutputArgsBuilder& out, ending_t ending)
    : title_(std::move(title)), out_(out), ending_(ending) {}

void handler_frame_t::run(const body_t& body, const failure_text_t& failure, const body_t& after) {
    logging::log_section_t& log = service::tpx_section();
    logging::trace_t trace(log, title_);
    try {
        body();
    } catch (const std::exception& e) {
        const std::string text = failure(e.what());
        log.error(text);
        out_.SetMultibyte("errorMessage", text);
        out_.SetBool("succeeded", false);
        return;  // the trace ends with " Failed."
    }
    out_.SetBool("succeeded", true);
    if (after) {
        try {
            after();
        } catch (const std::exception& e) {
            // The reply is complete and says the call succeeded, which it did.
            log.error_with_exception(title_ + ": the call succeeded, but a step after it failed", e);
        }
    }
    if (ending_ == ending_t::kOk) {
        trace.ok();
    } else {
        trace.close();
    }
}

}  // namespace detail
}  // namespace handlers
