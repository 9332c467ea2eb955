// logging::receiver::stdout_log_file_t: the receiver that writes the log to the process's
// standard output (std::cout), used when a process sets up its log without a path. Its
// output is framed by rule lines of 74 "/" characters, one when the receiver is created and
// one when it is destroyed, so the log's first and last lines stand out from other output:
//
//   //////////////////////////////////////////////////////////////////////////
//   [14.03.2025 09:05:07.042] <140245678912256>          | Starting
//   //////////////////////////////////////////////////////////////////////////
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_file.h"

namespace logging {
namespace receiver {

class stdout_log_file_t : public log_file_t {
public:
    // Number of "/" characters of a rule line.
    static constexpr size_t kRuleWidth = 74;

    // Writes a rule line and flushes standard output.
    stdout_log_file_t();
    // Writes a rule line and flushes standard output; never throws.
    ~stdout_log_file_t() override;
    stdout_log_file_t(const stdout_log_file_t&) = delete;
    stdout_log_file_t& operator=(const stdout_log_file_t&) = delete;

    // Inserts the record into std::cout without flushing.
    void write(const std::string& record) override;
    // "".
    const std::string& path() const override;
    // "\n".
    const std::string& line_end() const override;
    // 0.
    uint64_t size() const override { return 0; }
    // Nothing.
    void compress_to(const boost::shared_ptr<util::zip_writer_t>&, const std::function<void()>&) override {}
};

}  // namespace receiver

// A new standard-output receiver. On a std::exception appends "Error: Failed to initialize
// stdout log." and then "Error: " + what() to `messages` (lines the log set-up writes into the
// log later) and returns an empty pointer; never throws a std::exception.
boost::shared_ptr<receiver::log_file_t> create_stdout_log(std::list<std::string>& messages);

}  // namespace logging
