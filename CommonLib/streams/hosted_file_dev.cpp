#include "CommonLib/streams/hosted_file_dev.h"

#include <unistd.h>

#include <exception>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/text/number_text.h"

namespace io {
namespace file {

namespace detail {
std::string folder_of(const std::string& path) {
    const std::string folder = util::fs_get_directory(path);
    if (!folder.empty()) {
        return folder;
    }
    return !path.empty() && path[0] == '/' ? "/" : ".";
}
}  // namespace detail

hosted_file_dev_t::hosted_file_dev_t(std::string path, posix::posix_file_ptr_t file)
    : path_(std::move(path)), file_(std::move(file)) {}

hosted_file_dev_t::~hosted_file_dev_t() = default;

uint64_t hosted_file_dev_t::read(void* buffer, uint64_t size) {
    return file_->read(buffer, size);
}

uint64_t hosted_file_dev_t::write(const void* buffer, uint64_t size) {
    file_->write(size, buffer);
    return size;
}

uint64_t hosted_file_dev_t::seek(int64_t offset, int method) {
    int whence = SEEK_SET;
    switch (method) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            throw exc::runtime_exc_t("HostFS: Invalid move method: [%1]. File path: [%2].", method, path_);
    }
    return static_cast<uint64_t>(file_->seek(offset, whence));
}

void hosted_file_dev_t::flush() {
    file_->flush();
}

uint64_t hosted_file_dev_t::get_size() {
    return file_->get_size();
}

void hosted_file_dev_t::ensure_space(uint64_t size) {
    const uint64_t current = get_size();
    if (current >= size) {
        return;
    }
    const std::string folder = detail::folder_of(path_);
    try {
        util::fs_check_free_space(folder, size - current);
    } catch (const std::exception& e) {
        uint64_t available = 0;
        try {
            available = util::fs_query_available_space(folder);
        } catch (const std::exception&) {
            // The figure only completes the message; the check's own failure is what counts.
        }
        exc::rethrow_with_trace(
            "Insufficient disk space. Cannot store data in backup file [%1]. Current size: [%2]. Required "
            "size: [%3]. Free space available: [%4].",
            path_, util::to_string(current), util::to_string(size), util::to_string(available), e);
    }
}

}  // namespace file
}  // namespace io
