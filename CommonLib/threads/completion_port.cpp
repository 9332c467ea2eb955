#include "CommonLib/threads/completion_port.h"

#include <utility>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"

namespace synch {

completion_port_t::completion_port_t() : completed_(false), error_trigger_(false) {}

completion_port_t::~completion_port_t() = default;

bool completion_port_t::is_completed() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return completed_.get();
}

void completion_port_t::set_completed() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    completed_.set(true);
}

void completion_port_t::store_error(boost::shared_ptr<exc::exc_base_t> error) {
    error_ = std::move(error);
    completed_.set(true);
    error_trigger_.set(true);
}

void completion_port_t::set_exception(const std::exception& error) {
    boost::shared_ptr<exc::exc_base_t> copy = exc::clone_exception(error);
    boost::lock_guard<boost::mutex> lock(mutex_);
    store_error(std::move(copy));
}

void completion_port_t::set_error(const std::string& message, const std::exception& error) {
    boost::shared_ptr<exc::exc_base_t> copy = exc::clone_exception(error);
    copy->add_trace(message);
    boost::lock_guard<boost::mutex> lock(mutex_);
    store_error(std::move(copy));
}

void completion_port_t::set_error_text(const std::string& message) {
    boost::shared_ptr<exc::exc_base_t> error = boost::make_shared<exc::runtime_exc_t>(message);
    boost::lock_guard<boost::mutex> lock(mutex_);
    store_error(std::move(error));
}

void completion_port_t::rethrow_error() {
    boost::shared_ptr<exc::exc_base_t> error = get_error();
    if (error) {
        // raise() throws a copy as the stored error's own class; the stored object stays.
        error->raise();
    }
}

boost::shared_ptr<exc::exc_base_t> completion_port_t::get_error() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return error_;
}

std::string completion_port_t::get_error_description() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return error_ ? std::string(error_->what()) : std::string();
}

bool completion_port_t::has_error() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return static_cast<bool>(error_);
}

void completion_port_t::attach_completion_sink(const boost::shared_ptr<trigger_sink_t>& sink) {
    completed_.attach(sink);
}

void completion_port_t::attach_error_sink(const boost::shared_ptr<trigger_sink_t>& sink) {
    error_trigger_.attach(sink);
}

std::string completion_port_t::get_error_message() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return error_ ? error_->first_line() : std::string();
}

}  // namespace synch
