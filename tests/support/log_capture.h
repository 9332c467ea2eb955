// Captures the records a log object writes while the object lives, so tests can assert the
// exact lines a component logged. Records kept from before the capture are dropped; the
// previous receiver is put back at the end.
//
//   test_support::log_capture_t capture;            // the process log
//   logging::general_section().warning("x");
//   EXPECT_EQ(capture.bodies(), "         | WARN|x\n");   // time stamp and thread id cut off
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_file.h"
#include "CommonLib/logging/output_debug_string_log.h"

namespace test_support {

// A receiver that keeps every record in memory. It counts calls that overlap, which the log
// object must never make.
class memory_log_file_t : public logging::receiver::log_file_t {
public:
    void write(const std::string& record) override {
        if (inside_.fetch_add(1) != 0) {
            overlaps_.fetch_add(1);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            text_ += record;
            ++records_;
        }
        written_.notify_all();
        inside_.fetch_sub(1);
    }
    const std::string& path() const override { return path_; }
    const std::string& line_end() const override { return line_end_; }
    uint64_t size() const override { return 0; }
    void compress_to(const boost::shared_ptr<util::zip_writer_t>&, const std::function<void()>&) override {}

    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    size_t records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    size_t overlaps() const { return overlaps_.load(); }
    // True once the text holds `needle` (already, or by a record written within `timeout_ms`).
    bool wait_for_text(const std::string& needle, int timeout_ms) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return written_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return text_.find(needle) != std::string::npos; });
    }
    void set_path(const std::string& path) { path_ = path; }

private:
    std::string path_;
    const std::string line_end_ = "\n";
    mutable std::mutex mutex_;
    mutable std::condition_variable written_;
    std::string text_;
    size_t records_ = 0;
    std::atomic<size_t> inside_{0};
    std::atomic<size_t> overlaps_{0};
};

// `text` with the time stamp ("[...] " or "TIME ---") and the thread id ("<...> ") cut from
// the front of every line.
inline std::string line_bodies(const std::string& text) {
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.compare(0, 1, "[") == 0) {
            const size_t stamp_end = line.find("] ");
            if (stamp_end != std::string::npos) {
                line.erase(0, stamp_end + 2);
            }
        } else if (line.compare(0, 8, "TIME ---") == 0) {
            line.erase(0, 8);
        }
        if (line.compare(0, 1, "<") == 0) {
            const size_t id_end = line.find("> ");
            if (id_end != std::string::npos) {
                line.erase(0, id_end + 2);
            }
        }
        result += line;
        start = end;
    }
    return result;
}

class log_capture_t {
public:
    explicit log_capture_t(boost::shared_ptr<logging::log_t> log = logging::log_t::instance())
        : log_(std::move(log)),
          previous_(log_->get_receiver()),
          receiver_(boost::make_shared<memory_log_file_t>()) {
        log_->set_receiver(boost::make_shared<logging::receiver::COutputDebugStringLog>());
        log_->flush_buffered();
        log_->set_receiver(receiver_);
    }
    ~log_capture_t() { log_->set_receiver(previous_); }
    log_capture_t(const log_capture_t&) = delete;
    log_capture_t& operator=(const log_capture_t&) = delete;

    // Everything written, lines exactly as laid out.
    std::string text() const { return receiver_->text(); }
    // The lines without time stamp and thread id: "<name column><tag><indentation><text>\n".
    std::string bodies() const { return line_bodies(receiver_->text()); }
    const boost::shared_ptr<memory_log_file_t>& receiver() const { return receiver_; }
    // Waits for a line holding `needle`, as a test waits for a component to reach a logged step:
    // true once it is there, false when `timeout_ms` pass first.
    bool wait_for(const std::string& needle, int timeout_ms = 10000) const {
        return receiver_->wait_for_text(needle, timeout_ms);
    }

private:
    boost::shared_ptr<logging::log_t> log_;
    boost::shared_ptr<logging::receiver::log_file_t> previous_;
    boost::shared_ptr<memory_log_file_t> receiver_;
};

}  // namespace test_support
