#include "CommonLib/threads/proc_thread.h"

#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/logging/log_section.h"

namespace synch {

proc_thread_t::proc_thread_t(boost::shared_ptr<i_completion_port> port,
                             boost::shared_ptr<async_processing_stage_t> stage)
    : port_(std::move(port)), stage_(std::move(stage)), name_(stage_->get_name()) {
    thread_ =
        boost::make_shared<thread_t>(&proc_thread_t::run_stage, this, format_positional("(async) %1", name_));
}

void proc_thread_t::run_stage(void* self) {
    proc_thread_t& owner = *static_cast<proc_thread_t*>(self);
    // Released when the procedure is left, whether the stage returned or failed.
    boost::shared_ptr<async_processing_stage_t> stage;
    stage.swap(owner.stage_);
    try {
        stage->process();
    } catch (const std::exception& e) {
        const std::string text =
            format_message_keeping_errno("Processing thread has failed. Thread name: [{}]", owner.name_);
        if (!owner.port_->has_error()) {
            owner.port_->set_error(text, e);
        }
        logging::general_section().error_with_exception(text, e);
    }
}

proc_thread_t::~proc_thread_t() {
    try {
        if (thread_ && thread_->is_running()) {
            if (!port_->is_completed()) {
                exc::runtime_exc_t stop("Operation is terminated.");
                stop.add_event(exc::terminated);
                port_->set_exception(stop);
            }
            thread_->join(60000);
        }
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("At ~proc_thread_t().", e);
    }
}

void proc_thread_t::wait_for_completion(int timeout_ms) {
    if (!thread_ || !thread_->is_running()) {
        return;
    }
    try {
        const std::string seconds =
            timeout_ms == -1 ? std::string("<infinity>") : std::to_string(timeout_ms / 1000);
        logging::general_section().message("Awaiting [%1] sec for stage [%2] to complete.", seconds, name_);
        thread_->join(timeout_ms);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to wait for processing stage to finish.", e);
    }
}

}  // namespace synch
