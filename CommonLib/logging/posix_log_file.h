// posix::posix_log_file_t: the log file on disk, the receiver (log_file.h) that every process
// hands to its log once the log is set up. It holds the file open for appending under an
// exclusive, non-blocking flock from construction to destruction, so two processes never write
// one file: the second one gets exc::file_locked_exc_t and takes the next name
// (log_file_creation.h):
//
//   boost::shared_ptr<posix::posix_log_file_t> file =
//       boost::make_shared<posix::posix_log_file_t>("/var/log/KavorBackup/KavorTpxSvc.log");
//   logging::log_t::instance()->set_receiver(file);
//
// The flock belongs to the open file description: a second receiver on the same file inside
// the same process is refused like one in another process. Log writes do not count as workload.
// No lock of its own: once installed every call comes from the log object under its mutex.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_file.h"
#include "CommonLib/threads/posix_file.h"

namespace posix {

// How posix_log_file_t opens its file: O_RDWR | O_CREAT (never truncated), plus O_APPEND and
// O_NOFOLLOW as set, with `mode` at creation (0666 when 0, before the umask).
struct log_file_open_options_t {
    bool append = true;
    bool nofollow = false;
    mode_t mode = 0;
};

class posix_log_file_t : public logging::receiver::log_file_t {
public:
    // Opens (the file layer's posix::errno_exc_t on failure) and locks the file, then moves to
    // its end. Held by another open file: exc::file_locked_exc_t for the path; another flock
    // failure: posix::errno_exc_t "Failed to lock file [%1].". Either closes the file again.
    explicit posix_log_file_t(const std::string& path);
    posix_log_file_t(const std::string& path, const log_file_open_options_t& options);
    // Unlocks (a failure is ignored) and lets go of the file.
    ~posix_log_file_t() override;
    posix_log_file_t(const posix_log_file_t&) = delete;
    posix_log_file_t& operator=(const posix_log_file_t&) = delete;

    // Writes the whole record (at the end, with O_APPEND).
    void write(const std::string& record) override;
    const std::string& path() const override { return path_; }
    const std::string& line_end() const override { return line_end_; }
    // fstat size.
    uint64_t size() const override;
    // Copies the whole file into `writer` in blocks of 1 MiB, closes the writer, and only when
    // that succeeded empties the file; the file stays open and locked. A failure gets the trace
    // line "Cannot compress log file. Log: [%1]." and leaves the content in place.
    void compress_to(const boost::shared_ptr<util::zip_writer_t>& writer) override;

    const posix_file_ptr_t& file() const { return file_; }

    static constexpr size_t kCompressBlockSize = 1048576;

private:
    const std::string path_;
    const std::string line_end_;
    posix_file_ptr_t file_;
};

}  // namespace posix
