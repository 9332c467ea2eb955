#include "CommonLib/text/zip_writer.h"

#include <cerrno>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"

namespace util {

namespace {

std::string gz_mode(int level) {
    return "wb" + to_string<int>(level);
}

// zlib leaves errno alone when it refuses before any system call (a descriptor of -1): the
// failure must not read "Success".
int open_errno(int fallback) {
    return errno != 0 ? errno : fallback;
}

}  // namespace

void check_gz_error(gzFile file) {
    const int saved = errno;
    int code = Z_OK;
    gzerror(file, &code);
    if (code == Z_ERRNO) {
        throw posix::errno_exc_t(saved);
    }
}

zip_writer_t::zip_writer_t(int fd, const std::string& name, int level) : name_(name) {
    try {
        errno = 0;
        file_ = gzdopen(fd, gz_mode(level).c_str());
        if (file_ == nullptr) {
            throw posix::errno_exc_t(open_errno(fd < 0 ? EBADF : EINVAL));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create zip writer from file descriptor: %1",
                                stream_to_text<int>(fd), e);
    }
}

zip_writer_t::zip_writer_t(const std::string& path, int level) : name_(path) {
    int code = 0;
    try {
        errno = 0;
        file_ = gzopen(path.c_str(), gz_mode(level).c_str());
        if (file_ == nullptr) {
            code = open_errno(EINVAL);
            throw posix::errno_exc_t(code);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to open GZ archive [%1]. Errno: %2", path, to_string<int>(code), e);
    }
}

zip_writer_t::~zip_writer_t() {
    if (file_ == nullptr) {
        return;
    }
    const int result = gzclose(file_);
    file_ = nullptr;
    if (result != Z_OK) {
        try {
            throw exc::runtime_exc_t("Error code: %1", to_string<int>(result));
        } catch (const std::exception& e) {
            logging::log_exception("Cannot close GZ archive [%1].", name_, e);
        }
    }
}

void zip_writer_t::Write(const char* data, int size) {
    try {
        if (size == 0) {
            return;
        }
        if (file_ == nullptr) {
            throw exc::runtime_exc_t("The GZ archive is already closed.");
        }
        // gzwrite takes an unsigned length and refuses one that does not fit in int, so a
        // negative size fails here with zlib's own text.
        if (gzwrite(file_, data, static_cast<unsigned>(size)) == 0) {
            check_gz_error(file_);
            // Not a system error (a stream error, a refused length): still a failed write.
            int code = Z_OK;
            const char* text = gzerror(file_, &code);
            if (text != nullptr && *text != '\0') {
                throw exc::runtime_exc_t(std::string(text));
            }
            throw exc::runtime_exc_t("Error code: %1", to_string<int>(code));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Cannot add data to the GZ archive [%1].", name_, e);
    }
}

void zip_writer_t::Close() {
    if (file_ == nullptr) {
        return;
    }
    gzFile file = file_;
    file_ = nullptr;  // gzclose releases the stream whatever it reports
    errno = 0;
    const int result = gzclose(file);
    const int saved = errno;
    if (result == Z_OK) {
        return;
    }
    try {
        if (result == Z_ERRNO && saved != 0) {
            throw posix::errno_exc_t("Error code: %1", to_string<int>(result), saved);
        }
        throw exc::runtime_exc_t("Error code: %1", to_string<int>(result));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Cannot close GZ archive [%1].", name_, e);
    }
}

}  // namespace util
