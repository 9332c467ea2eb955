// logging::receiver::log_file_t: the place where the process log puts each finished record.
// The log object (log.h) formats records and hands them over one at a time; a receiver only
// stores them. Receivers of the system: standard output (stdout_log_file.h), the discarding
// debug-output receiver (output_debug_string_log.h) and the log file on disk, which also
// reports its path and size and hands its content to the rotation's gzip writer.
//
//   boost::shared_ptr<logging::receiver::log_file_t> out = logging::create_stdout_log(messages);
//   logging::log_t::instance()->set_receiver(out);
//
// Receivers are created on the heap and held by boost::shared_ptr. Once installed, every call
// comes from the log object under its mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/shared_ptr.hpp>

namespace util {
class zip_writer_t;
}  // namespace util

namespace logging {
namespace receiver {

class log_file_t {
public:
    // Stores one record: one or more complete lines, each already ending with line_end().
    // Failures are exceptions; the log object drops the record then.
    virtual void write(const std::string& record) = 0;
    // The receiver's file path; empty for receivers that are not files.
    virtual const std::string& path() const = 0;
    // The text that ends every line written to this receiver ("\n" for all of the system's).
    virtual const std::string& line_end() const = 0;
    // Stores at once what the receiver still holds back; nothing for receivers that keep
    // nothing back. Failures are exceptions.
    virtual void write_out() {}
    // Bytes held so far; 0 for receivers that are not files.
    virtual uint64_t size() const = 0;
    // Copies the whole content into `writer`, closes it, calls `keep` (when given: the rotation
    // moves the closed archive into its place there) and only then empties the receiver; when
    // closing or `keep` fails the receiver keeps its content. Receivers that are not files do
    // nothing.
    virtual void compress_to(const boost::shared_ptr<util::zip_writer_t>& writer,
                             const std::function<void()>& keep = {}) = 0;
    virtual ~log_file_t() = default;
};

}  // namespace receiver
}  // namespace logging
