// The holders through which a log text filter reaches exceptions: exc::exc_msg_filter_t holds
// the filter, exc::exc_filter_t holds that holder. The command layer builds both around one
// dictionary filter and hands them to its dispatcher, which filters failed results with
// exc::clone_exception_filtered (exc_operations.h).
#pragma once

#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_filter.h"

namespace exc {

class exc_msg_filter_t {
public:
    exc_msg_filter_t() = default;
    explicit exc_msg_filter_t(boost::shared_ptr<logging::log_filter_t> filter) : filter_(std::move(filter)) {}

    const boost::shared_ptr<logging::log_filter_t>& get_filter() const { return filter_; }

    // The filter's text; the text unchanged when no filter is held.
    std::string filter(const std::string& text) const { return filter_ ? filter_->filter(text) : text; }

private:
    boost::shared_ptr<logging::log_filter_t> filter_;
};

class exc_filter_t {
public:
    exc_filter_t() = default;
    explicit exc_filter_t(boost::shared_ptr<exc_msg_filter_t> msg_filter)
        : msg_filter_(std::move(msg_filter)) {}

    const boost::shared_ptr<exc_msg_filter_t>& get_msg_filter() const { return msg_filter_; }

private:
    boost::shared_ptr<exc_msg_filter_t> msg_filter_;
};

}  // namespace exc
