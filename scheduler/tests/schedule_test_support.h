// Helpers of the schedule tests: the line texts of a failure, local calendar dates, week and
// month masks of a few indexes, the XML text a value writes, and a device that hands out one
// byte per read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/text/tests/failure_lines.h"
#include "scheduler/calendar_date.h"
#include "scheduler/month_mask.h"
#include "scheduler/week_mask.h"

namespace test_support {

// Every line's text of what `operation` throws (an exc::exc_base_t), message and trace alike.
template <typename F>
std::vector<std::string> failure_texts(F operation) {
    std::vector<std::string> texts;
    for (const exc::exc_base_t::line_t& line : failure_lines(operation)) {
        texts.push_back(line.text);
    }
    return texts;
}

// The first line and the last `traces` lines: for errors that carry a stack between them (the
// cast error).
template <typename F>
std::vector<std::string> failure_outline(F operation, size_t traces) {
    const std::vector<std::string> all = failure_texts(operation);
    if (all.size() < traces + 1) {
        return all;
    }
    std::vector<std::string> outline{all.front()};
    outline.insert(outline.end(), all.end() - static_cast<std::ptrdiff_t>(traces), all.end());
    return outline;
}

// A local calendar date at the given wall-clock time.
inline schcalendarlib::model::CDate local_date(uint64_t year, uint8_t month, uint8_t day, uint8_t hours = 0,
                                               uint8_t minutes = 0) {
    schcalendarlib::model::CDate date(false);
    date.SetDate(year, month, day);
    date.SetTime(hours, minutes, 0);
    return date;
}

inline std::string date_text(const datetime::CDateTime& date) {
    return date.ToString("%Y-%m-%d %H:%M:%S");
}

// The compact text of a document whose top-level element `root` `write` filled.
template <typename Write>
std::string element_xml(const std::string& root, Write write) {
    CXmlDocument document;
    write(document.CreateRootNode(root));
    return document.Serialize(false);
}

// The masks with just these days (0 Sunday .. 6 Saturday) / months (0 January .. 11 December).
inline WeekMask week_mask_of(std::initializer_list<size_t> days) {
    WeekMask mask(false);
    for (const size_t day : days) {
        mask.Set(day, true);
    }
    return mask;
}
inline MonthMask month_mask_of(std::initializer_list<size_t> months) {
    MonthMask mask(false);
    for (const size_t month : months) {
        mask.Set(month, true);
    }
    return mask;
}

// The top-level element of `text`, parsed into a document that the handle keeps alive.
inline xmlpp::CXmlNode root_of(const std::string& text) {
    return CXmlDocument(text).GetRootNode();
}

// A memory device that gives at most one byte per read and takes whole writes.
class one_byte_dev_t : public io::io_dev_t {
public:
    one_byte_dev_t() = default;
    explicit one_byte_dev_t(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t read(void* buffer, uint64_t size) override {
        ++reads;
        if (size == 0 || position_ == bytes_.size()) {
            return 0;
        }
        std::memcpy(buffer, bytes_.data() + position_, 1);
        ++position_;
        return 1;
    }
    uint64_t write(const void* buffer, uint64_t size) override {
        bytes_.append(static_cast<const char*>(buffer), static_cast<size_t>(size));
        return size;
    }
    const std::string& bytes() const { return bytes_; }
    int reads = 0;

private:
    std::string bytes_;
    size_t position_ = 0;
};

}  // namespace test_support
