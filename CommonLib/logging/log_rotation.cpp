#include "CommonLib/logging/log_rotation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/aged_files.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/logging/log_file_settings.h"
#include "CommonLib/text/zip_writer.h"
#include "CommonLib/threads/errno_exc.h"

namespace logging {
namespace {

constexpr mode_t kArchiveMode = 0664;
constexpr int kArchiveLevel = 9;

// Closes the archive's descriptor unless the gzip writer took it over.
class archive_fd_t {
public:
    explicit archive_fd_t(int fd) : fd_(fd) {}
    ~archive_fd_t() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    archive_fd_t(const archive_fd_t&) = delete;
    archive_fd_t& operator=(const archive_fd_t&) = delete;
    int get() const { return fd_; }
    void release() { fd_ = -1; }

private:
    int fd_;
};

}  // namespace

bool rotate_log_file(const boost::shared_ptr<receiver::log_file_t>& receiver) {
    const log_file_settings_t& settings = log_file_settings_t::instance();
    try {
        if (settings.max_size == 0 || receiver->size() < settings.max_size) {
            return false;
        }
        const std::string archive = receiver->path() + ".gz";
        util::fs_age_file(archive, ".log.gz", static_cast<int>(settings.max_count));
        // O_NOFOLLOW: a link planted under the archive's name must not redirect the write.
        archive_fd_t fd(
            posix::retry_open(archive.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kArchiveMode));
        if (fd.get() < 0) {
            const int error = errno;
            throw posix::errno_exc_t("Cannot create a log file.", error);
        }
        if (::fchmod(fd.get(), kArchiveMode) != 0) {
            const int error = errno;
            throw posix::errno_exc_t("Failed to set permissions.", error);
        }
        const auto writer = boost::make_shared<util::zip_writer_t>(fd.get(), archive, kArchiveLevel);
        fd.release();
        receiver->compress_to(writer);
        writer->Close();
        return true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to validate log size limit. Log path: [%1].", receiver->path(), e);
    }
}

void rotate_log_file_quietly(const boost::shared_ptr<receiver::log_file_t>& receiver) noexcept {
    try {
        rotate_log_file(receiver);
    } catch (const std::exception&) {
        // A freshly opened log that cannot be rotated is used as it is.
    }
}

}  // namespace logging
