#include "CommonLib/streams/hosted_file_factory.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/streams/hosted_file_dev.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/posix_file.h"

namespace io {
namespace file {
namespace {

posix::posix_file_ptr_t create_sized(const std::string& path, uint64_t size) {
    try {
        util::fs_check_free_space(detail::folder_of(path), size);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Insufficient disk space. Cannot create file [%1]. Required disk space [%2].",
                                path, util::to_string(size), e);
    }
    const posix::posix_file_ptr_t file = posix::posix_file_t::CreateOrOpen(path);
    file->set_size(size);
    return file;
}

posix::posix_file_ptr_t open_file(const std::string& path, bool read_only, EFileCreateMode disposition,
                                  const boost::shared_ptr<file_template_params_t>& template_params) {
    if (read_only) {
        if (disposition != EOpenExisting) {
            throw exc::runtime_exc_t("Unsupported disposition mode for read-only file access.");
        }
        return posix::posix_file_t::OpenForRead(path);
    }
    if (util::fs_exists(path)) {
        if (disposition == ECreateNew) {
            throw exc::runtime_exc_t("File already exists. File path: [%1]. Disposition mode: [%2].", path,
                                     EFileCreateMode_to_string(disposition));
        }
        if (disposition != ECreateAlways) {
            return posix::posix_file_t::CreateOrOpen(path);
        }
        util::fs_delete_file(path);
    }
    return create_sized(path, template_params ? template_params->file_size : 0);
}

}  // namespace

hosted_file_factory_t::~hosted_file_factory_t() = default;

boost::shared_ptr<file_io_dev_t> hosted_file_factory_t::create_file_dev(
    const std::string& path, bool read_only, EFileCreateMode disposition,
    const boost::shared_ptr<file_template_params_t>& template_params) {
    try {
        return boost::make_shared<hosted_file_dev_t>(
            path, open_file(path, read_only, disposition, template_params));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to create file. File path: [%1]. Read only mode: [%2]. Disposition mode: [%3]. Template "
            "parameters: [%4].",
            path, bool_to_text(read_only), EFileCreateMode_to_string(disposition),
            template_params ? "file size: " + util::format_thousands(template_params->file_size)
                            : std::string(),
            e);
    }
}

bool hosted_file_factory_t::has_directory_part(const std::string& path) {
    return util::fs_has_directory_part(path);
}

void hosted_file_factory_t::split_path(const std::string& path, std::string& directory, std::string& name) {
    util::fs_split_path(path, directory, name);
}

std::string hosted_file_factory_t::combine_path(const std::string& first, const std::string& second) {
    return util::fs_combine_path(first, second);
}

}  // namespace file
}  // namespace io
