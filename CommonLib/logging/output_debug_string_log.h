// logging::receiver::COutputDebugStringLog: the receiver that discards every record. It backs
// the private log object of the predefined "dbg" section, so writes there cost a formatting
// and produce no output anywhere.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_file.h"

namespace logging {
namespace receiver {

class COutputDebugStringLog : public log_file_t {
public:
    COutputDebugStringLog() = default;

    // Nothing.
    void write(const std::string&) override {}
    // "".
    const std::string& path() const override { return path_; }
    // "\n".
    const std::string& line_end() const override { return line_end_; }
    // 0.
    uint64_t size() const override { return 0; }
    // Nothing: the writer is left untouched.
    void compress_to(const boost::shared_ptr<util::zip_writer_t>&,
                     const std::function<void()>& = {}) override {}

private:
    const std::string path_;
    const std::string line_end_ = "\n";
};

}  // namespace receiver
}  // namespace logging
