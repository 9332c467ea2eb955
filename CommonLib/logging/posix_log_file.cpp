#include "CommonLib/logging/posix_log_file.h"

#include <sys/file.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/text/zip_writer.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {

posix_log_file_t::posix_log_file_t(const std::string& path)
    : posix_log_file_t(path, log_file_open_options_t()) {}

posix_log_file_t::posix_log_file_t(const std::string& path, const log_file_open_options_t& options)
    : path_(path), line_end_("\n") {
    file_open_params_t params;
    params.disposition = 4;  // open always, never truncate
    params.access = 6;
    params.share = 1;
    params.flags = (options.append ? posix_file_t::kFlagAppend : 0u) |
                   (options.nofollow ? posix_file_t::kFlagNoFollow : 0u);
    posix_file_ptr_t file = posix_file_t::CreateFile(path, params, options.mode);
    if (system_calls().flock(file->get_fd(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        file.reset();
        if (error == EWOULDBLOCK) {
            throw exc::file_locked_exc_t(path);
        }
        throw errno_exc_t("Failed to lock file [%1].", path, error);
    }
    file->disable_workload_counting();
    file->set_pos_from_end(0);
    file_ = file;
}

posix_log_file_t::~posix_log_file_t() {
    // The descriptor closes with the last holder of the file; a failed unlock changes nothing.
    system_calls().flock(file_->get_fd(), LOCK_UN);
}

void posix_log_file_t::write(const std::string& record) {
    file_->write(record.size(), record.data());
}

uint64_t posix_log_file_t::size() const {
    return file_->get_size();
}

void posix_log_file_t::compress_to(const boost::shared_ptr<util::zip_writer_t>& writer) {
    try {
        file_->set_pos(0);
        std::vector<char> buffer(kCompressBlockSize, '\0');
        for (;;) {
            const uint64_t got = file_->read(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            writer->Write(buffer.data(), static_cast<int>(got));
        }
        // The archive is whole only once closed: the content goes only after that.
        writer->Close();
        file_->set_size(0);
        file_->set_pos(0);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Cannot compress log file. Log: [%1].", path_, e);
    }
}

}  // namespace posix
