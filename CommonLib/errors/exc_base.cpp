#include "CommonLib/errors/exc_base.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/exc_filter.h"
#include "CommonLib/logging/stack_trace.h"
#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"
#include "CommonLib/text/process_basics.h"

namespace exc {

exc_base_t::exc_base_t() : thread_id_(util::get_current_thread_id()) {}

exc_base_t::exc_base_t(const std::string& message) : thread_id_(util::get_current_thread_id()) {
    lines_.push_back(line_t{message, false});
    rebuild_text();
}

exc_base_t::~exc_base_t() = default;

const char* exc_base_t::what() const noexcept {
    return what_.c_str();
}

boost::shared_ptr<exc_base_t> exc_base_t::clone() const {
    return boost::make_shared<exc_base_t>(*this);
}

void exc_base_t::raise() const {
    throw exc_base_t(*this);
}

void exc_base_t::deserialize(CBufReader& reader) {
    std::vector<line_t> lines;
    const int count = reader.ReadInt32();
    // The count comes from a peer: lines are appended as they are read, never reserved.
    for (int i = 0; i < count; ++i) {
        line_t line;
        line.text = reader.ReadString();
        line.is_trace = reader.ReadBool();
        lines.push_back(std::move(line));
    }
    trace_info_t info;
    info.deserialize(reader);
    lines_ = std::move(lines);
    trace_info_ = std::move(info);
    rebuild_text();
}

void exc_base_t::serialize(cnt::CBufWriter& writer) const {
    writer.WriteInt32(static_cast<int>(lines_.size()));
    for (const line_t& line : lines_) {
        writer.WriteString(line.text);
        writer.WriteByte(line.is_trace);
    }
    trace_info_.serialize(writer);
}

void exc_base_t::apply_filter(const boost::shared_ptr<exc_msg_filter_t>& filter) {
    if (!filter) {
        return;
    }
    for (line_t& line : lines_) {
        line.text = filter->filter(line.text);
    }
    rebuild_text();
}

std::string exc_base_t::first_line() const {
    return lines_.empty() ? std::string() : lines_.front().text;
}

void exc_base_t::add_message(const std::string& text) {
    lines_.push_back(line_t{text, false});
    rebuild_text();
}

void exc_base_t::add_trace(const std::string& text) {
    lines_.push_back(line_t{text, true});
    rebuild_text();
}

void exc_base_t::add_stack_trace() noexcept {
    errno_guard_t keep;
    try {
        add_trace("Stack:");
        for (const std::string& frame : get_stack_trace(0)) {
            add_trace(frame);
        }
    } catch (const std::exception&) {
        // A stack that cannot be collected leaves what was appended so far.
    }
}

exc_base_t& exc_base_t::add_event(int id) {
    trace_info_.add_event(id);
    return *this;
}

void exc_base_t::rebuild_text() {
    what_.clear();
    plain_text_.clear();
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i != 0) {
            what_ += '\n';
            plain_text_ += '\n';
        }
        if (lines_[i].is_trace) {
            what_ += "--tr:";
        }
        what_ += lines_[i].text;
        plain_text_ += lines_[i].text;
    }
}

}  // namespace exc
