#include "CommonLib/logging/log_rotation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/aged_files.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/logging/log_file_settings.h"
#include "CommonLib/text/zip_writer.h"
#include "CommonLib/threads/errno_exc.h"

namespace logging {
namespace {

constexpr mode_t kArchiveMode = 0664;
constexpr int kArchiveLevel = 9;
const char kPartialSuffix[] = ".part";

// Removes the archive being written unless it was moved into its place.
class partial_archive_t {
public:
    explicit partial_archive_t(std::string path) : path_(std::move(path)) {}
    ~partial_archive_t() {
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    partial_archive_t(const partial_archive_t&) = delete;
    partial_archive_t& operator=(const partial_archive_t&) = delete;
    const std::string& path() const { return path_; }
    void kept() { kept_ = true; }

private:
    const std::string path_;
    bool kept_ = false;
};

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
        // The new archive is written beside the chain under a name of its own; the chain moves
        // (and its oldest goes) only once that archive is whole, so a rotation that fails, on a
        // full disk say, loses no archive and leaves no cut one.
        partial_archive_t partial(archive + kPartialSuffix);
        ::unlink(partial.path().c_str());  // what an interrupted rotation left
        // O_EXCL | O_NOFOLLOW: a link planted under the name must not redirect the write.
        archive_fd_t fd(posix::retry_open(partial.path().c_str(),
                                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kArchiveMode));
        if (fd.get() < 0) {
            const int error = errno;
            throw posix::errno_exc_t("Cannot create a log file.", error);
        }
        if (::fchmod(fd.get(), kArchiveMode) != 0) {
            const int error = errno;
            throw posix::errno_exc_t("Failed to set permissions.", error);
        }
        const auto writer = boost::make_shared<util::zip_writer_t>(fd.get(), partial.path(), kArchiveLevel);
        fd.release();
        receiver->compress_to(writer, [&] {
            // Without a chain the rename alone replaces the previous archive.
            if (settings.max_count > 0) {
                util::fs_age_file(archive, ".log.gz", static_cast<int>(settings.max_count));
            }
            util::fs_file_rename(partial.path(), archive);
            partial.kept();
        });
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
