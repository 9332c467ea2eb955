/*
 * Gathers records in memory under one lock and appends them to a file in blocks. Write stamps a
 * record and copies it behind those already held, calling Flush first when it would not fit; Flush
 * prepares and checks the folder, opens the file, appends the block and empties the buffer. Both
 * share used_, the fill level, and failed_, which once set turns them into no-ops.
 */
#include "CommonLib/logging/perf/perf_log_writer.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/log_file_creation.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/perf/perf_record.h"
#include "CommonLib/text/calendar_time.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/posix_file.h"

namespace perf {
namespace {

constexpr mode_t kPerfFileMode = 0664;

// Keeps a lone "/" intact, so the root never becomes an empty path: "/tmp/a//" gives "/tmp/a", and
// "/" stays "/".
std::string without_trailing_slash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

}  // namespace

std::string BuildPerfLogPath(const std::string& log_name) {
    const boost::shared_ptr<struct tm> local = util::localtime_shared(::time(nullptr));
    if (!local) {
        return "";
    }
    char stamp[32];
    // tm_mon counts from 0 and tm_year from 1900, hence the additions: 5 March 2024, 07:08 gives
    // 05032024T0708. Minutes are the finest unit, so two calls within one minute with the same
    // name and process return the same path, and writers on it append to one file.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%04dT%02d%02d", local->tm_mday, local->tm_mon + 1,
                  local->tm_year + 1900, local->tm_hour, local->tm_min);
    return posix::make_alternative_log_path("PerfData/" + log_name + "." +
                                            util::to_string(static_cast<int64_t>(util::get_current_pid())) +
                                            "." + stamp + ".bin");
}

CPerfLogWriter::CPerfLogWriter(const std::string& path, uint64_t buffer_size) : buffer_size_(buffer_size) {
    std::string directory;
    std::string file_name;
    util::fs_split_path(path, directory, file_name);
    if (!directory.empty()) {
        directory_ = directory + "/";
        util::fs_create_directories(directory_);
    }
    // Splits at the last dot, so "Agent.1234.05032024T0708.bin" yields the extension "bin" and
    // keeps the other dots in the base name.
    const size_t dot = file_name.rfind('.');
    if (dot == std::string::npos) {
        base_name_ = file_name;
    } else {
        base_name_ = file_name.substr(0, dot);
        extension_ = file_name.substr(dot + 1);
    }
    file_path_ = directory_ + base_name_ + (extension_.empty() ? "" : "." + extension_);
    logging::general_section().message("Performance logger path: [%1]", file_path_);
    // With size 0 the pointer stays null. Write never reaches it then, because even an empty
    // record needs its header.
    if (buffer_size_ != 0) {
        buffer_.reset(new uint8_t[buffer_size_]());
    }
}

CPerfLogWriter::~CPerfLogWriter() {
    try {
        if (used_ != 0) {
            Flush();
        }
    } catch (const std::exception&) {
        // Flush reports its own failures.
    }
}

bool CPerfLogWriter::failed() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return failed_;
}

uint64_t CPerfLogWriter::used() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return used_;
}

void CPerfLogWriter::Write(uint32_t id, uint64_t length, const void* payload) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (failed_) {
        return;
    }
    record_header_t header;
    // Read under the lock, so records enter the buffer in time order, and before a possible flush,
    // whose duration therefore does not shift the stamp.
    header.time = monotonic_ns();
    header.thread_hash = current_thread_hash();
    const uint64_t need = length + kRecordHeaderSize;
    // The length is tested alone first because the sum can wrap: a length of 2^64 - 10 makes need
    // 10, which would pass the second test.
    if (length > buffer_size_ || need > buffer_size_) {
        return;
    }
    // With a 100-byte buffer holding 70, a 15-byte payload needs 35, so the buffer is flushed and
    // the record starts at offset 0. Flush locks the mutex again on this thread, which is why it
    // has to be recursive.
    if (used_ + need > buffer_size_) {
        Flush();
        if (failed_) {
            return;
        }
    }
    header.event_id = id;
    header.length = static_cast<uint32_t>(length);
    uint8_t* out = buffer_.get() + used_;
    store_header(header, out);
    if (length != 0) {
        std::memcpy(out + kRecordHeaderSize, payload, static_cast<size_t>(length));
    }
    used_ += need;
}

void CPerfLogWriter::check_folders() const {
    const std::string dir = without_trailing_slash(directory_);
    logging::check_alternative_folder(dir);
    // Below the shared folder in /tmp, every folder from it down is ours alone, or another user
    // could swap a folder in between.
    const std::string shared = without_trailing_slash(posix::kAlternativeLogFolder);
    // The slash in the compared prefix keeps out a sibling such as "/tmp/KavorBackup2". The shared
    // folder itself also returns here, already checked above.
    if (dir.compare(0, shared.size() + 1, shared + "/") != 0) {
        return;
    }
    std::string parent = dir;
    // Climbs one name at a time and ends with the shared folder: from "/tmp/KavorBackup/PerfData"
    // it checks "/tmp/KavorBackup" and stops before "/tmp".
    while (parent.size() > shared.size()) {
        parent = parent.substr(0, parent.rfind('/'));
        logging::check_alternative_folder(parent);
    }
}

void CPerfLogWriter::Flush() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (failed_) {
        return;
    }
    logging::log_section_t& log = logging::general_section();
    if (file_path_.empty()) {
        log.error("Performance logger filepath is empty");
        failed_ = true;
        return;
    }
    if (!directory_.empty()) {
        try {
            util::fs_create_directories(directory_);
        } catch (const std::exception& e) {
            log.error_with_exception("Performance logger failed to create directory", e);
            // No return here: if the folder still passes the check below, this block is written
            // all the same, and only later calls do nothing.
            failed_ = true;
        }
        try {
            check_folders();
        } catch (const std::exception& e) {
            // Keeps it to one error line when creating the folder has already failed in this
            // flush.
            if (!failed_) {
                log.error_with_exception("Performance logger failed to create directory", e);
            }
            failed_ = true;
            used_ = 0;
            return;
        }
    }
    try {
        posix::file_open_params_t params;
        params.disposition = 4;  // open always
        params.access = 6;       // read and write
        // No events: the file of the performance log must not log into the log it writes.
        params.flags = posix::posix_file_t::kFlagNoEvents | posix::posix_file_t::kFlagNoFollow;
        posix::posix_file_ptr_t file = posix::posix_file_t::CreateFile(file_path_, params, kPerfFileMode);
        // The file is opened anew for each block, so the position has to move to the end or
        // earlier blocks would be overwritten.
        file->set_pos_from_end(0);
        file->write(used_, buffer_.get());
        file->flush();
        file.reset();
    } catch (const std::exception& e) {
        log.error_with_exception(
            "Unable to flush performance log data. Perflog buffer will be erased, data will be lost", e);
    }
    // Reached after a failed write too, which gives the next record room at the cost of the lost
    // block.
    used_ = 0;
}

}  // namespace perf
