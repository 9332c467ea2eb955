#include "CommonLib/files/lock_file.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/threads/errno_exc.h"

namespace lin {

void write_system_log_warning(const std::string& text) {
    ::syslog(LOG_WARNING, "%s", text.c_str());
}

CLockFile::CLockFile(const std::string& path, system_log_writer_t system_log, mode_t create_mode)
    : path_(path), system_log_(system_log), create_mode_(create_mode) {}

CLockFile::~CLockFile() {
    Release();
}

bool CLockFile::try_lock(posix::posix_file_t& file, int operation) {
    if (posix::system_calls().flock(file.get_fd(), operation | LOCK_NB) == 0) {
        return true;
    }
    const int error = errno;
    if (error == EWOULDBLOCK) {
        return false;
    }
    system_log_(format_message("Unable to create locked file %1, errno: %2", path_, error));
    throw posix::errno_exc_t("Failed to lock file.", error);
}

void CLockFile::Lock(const std::string& content) {
    const posix::posix_file_ptr_t file = posix::posix_file_t::CreateOrOpen(path_, false, create_mode_);
    if (!try_lock(*file, LOCK_EX)) {
        throw exc::file_locked_exc_t(path_);
    }
    file->set_size(0);
    file->set_pos(0);
    file->write(content.size(), content.data());
    file_ = file;
}

bool CLockFile::TestLocked() {
    const posix::posix_file_ptr_t probe = posix::posix_file_t::CreateOrOpen(path_, false, create_mode_);
    // The probe's shared lock goes with its descriptor.
    return !try_lock(*probe, LOCK_SH);
}

void CLockFile::SetMode(mode_t mode) {
    if (!file_) {
        throw exc::runtime_exc_t("File [%1] is not locked.", path_);
    }
    if (::fchmod(file_->get_fd(), mode) != 0) {
        throw posix::errno_exc_t("POSIX: Failed to change mode of file [%1].", path_, errno);
    }
}

std::string CLockFile::ReadContent() {
    try {
        const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(path_);
        const uint64_t size = file->get_size();
        std::vector<char> buffer(size, '\0');
        if (size > 0) {
            file->read(buffer.data(), size);
        }
        return std::string(buffer.data(), buffer.size());
    } catch (const posix::errno_exc_t& e) {
        if (e.get_error_code() == ENOENT) {
            throw exc::runtime_exc_t(std::string("Service is not running."));
        }
        throw;
    }
}

void CLockFile::Release() noexcept {
    if (!file_) {
        return;
    }
    try {
        file_->set_size(0);
    } catch (const std::exception&) {
        // The content is only advisory; unlocking and closing matter more.
    }
    if (posix::system_calls().flock(file_->get_fd(), LOCK_UN) != 0) {
        const int error = errno;
        try {
            system_log_(format_message("Unable to release lock file %1, errno: %2", path_, error));
        } catch (...) {
        }
    }
    file_.reset();
}

}  // namespace lin
