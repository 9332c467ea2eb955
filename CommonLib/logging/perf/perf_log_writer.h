// perf::CPerfLogWriter: collects performance records (perf_record.h) in a memory buffer of
// fixed size and appends the buffer to its file whenever the next record does not fit, on
// Flush and at destruction. perf::BuildPerfLogPath names a new log file:
//
//   auto writer = boost::make_shared<perf::CPerfLogWriter>(perf::BuildPerfLogPath("Agent"), 1 << 20);
//   writer->Write(0x105, payload_size, payload);
//
// The file is opened anew for every flush and only appended to. Its folder must be a real
// directory of the effective user that others cannot write to (checked with lstat on every
// flush; below the alternative log folder "/tmp/KavorBackup/" every folder down from it is
// checked), and the file is opened without following a link and created with mode 0664,
// since the default folder lies in world-writable /tmp.
//
// Errors never reach the caller of Write or Flush: they are error lines on the general
// section (texts in the .cpp). A flush that finds no path or cannot create or use its folder
// makes the writer failed for good; any other failed flush loses the buffered records and the
// writer goes on. Thread-safe: one recursive mutex serialises Write and Flush, so the time
// stamps of one file never decrease.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace perf {

// "/tmp/KavorBackup/PerfData/<name>.<pid>.<ddmmyyyy>T<hhmm>.bin" with the local time of the
// call (posix::make_alternative_log_path); "" when the local time cannot be determined.
std::string BuildPerfLogPath(const std::string& log_name);

class CPerfLogWriter {
public:
    // Creates the path's folder with its parents (util::fs_create_directories; its exception
    // passes) and logs "Performance logger path: [%1]". A buffer size of 0 records nothing.
    CPerfLogWriter(const std::string& path, uint64_t buffer_size);
    // Flushes what is buffered; a standard exception of the flush is swallowed.
    ~CPerfLogWriter();
    CPerfLogWriter(const CPerfLogWriter&) = delete;
    CPerfLogWriter& operator=(const CPerfLogWriter&) = delete;

    // Adds one record with the current monotonic time and the calling thread's hash. A record
    // larger than the buffer is dropped silently; one that does not fit the free space
    // flushes the buffer first. Nothing once failed. `payload` may be null when `length` is 0.
    void Write(uint32_t id, uint64_t length, const void* payload);
    // Appends the buffered records to the file and empties the buffer, also when that fails.
    void Flush();

    const std::string& path() const { return file_path_; }
    bool failed() const;
    // Bytes in the buffer now.
    uint64_t used() const;

private:
    // The folder rule (see the file comment); throws when a folder is refused.
    void check_folders() const;

    mutable std::recursive_mutex lock_;
    uint64_t used_ = 0;  // guarded by lock_
    const uint64_t buffer_size_;
    std::unique_ptr<uint8_t[]> buffer_;  // guarded by lock_
    std::string file_path_;
    std::string directory_;  // ends in "/" when not empty
    std::string base_name_;
    std::string extension_;  // without the dot
    bool failed_ = false;    // guarded by lock_
};

}  // namespace perf
