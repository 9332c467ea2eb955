// io::file::hosted_file_factory_t: the file device factory (file_factory.h) of the host's own
// file system; its devices are io::file::hosted_file_dev_t (hosted_file_dev.h):
//
//   io::file::hosted_file_factory_t factory;
//   auto params = boost::make_shared<io::file::file_template_params_t>();
//   params->file_size = 1 << 20;
//   auto dev = factory.create_file_dev(path, false, ECreateNew, params);   // a new 1 MiB file
//
// No state: any thread may use one factory.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/file_factory.h"

namespace io {
namespace file {

class hosted_file_factory_t : public file_factory_t {
public:
    ~hosted_file_factory_t() override;

    // Read-only: only EOpenExisting, otherwise exc::runtime_exc_t "Unsupported disposition mode
    // for read-only file access."; the file is opened for reading.
    // Read-write, when the file exists (util::fs_exists): ECreateNew raises exc::runtime_exc_t
    // "File already exists. File path: [%1]. Disposition mode: [%2]."; ECreateAlways deletes it
    // and creates it anew; the others open it for reading and writing as it is.
    // Read-write, creating (any disposition when the file is missing): the free-space check of
    // the file's folder for the template's size (0 without a template), whose failure gets the
    // trace line "Insufficient disk space. Cannot create file [%1]. Required disk space [%2].";
    // then the file is created (0666 before the umask) and given that size.
    // Every failure gets the trace line "Failed to create file. File path: [%1]. Read only mode:
    // [%2]. Disposition mode: [%3]. Template parameters: [%4]." (%4 "file size: " and the size
    // with "," between groups of three digits, empty without a template). A file deleted for
    // ECreateAlways stays deleted when its re-creation fails.
    boost::shared_ptr<file_io_dev_t> create_file_dev(
        const std::string& path, bool read_only, EFileCreateMode disposition,
        const boost::shared_ptr<file_template_params_t>& template_params) override;
    // util::fs_has_directory_part, util::fs_split_path and util::fs_combine_path.
    bool has_directory_part(const std::string& path) override;
    void split_path(const std::string& path, std::string& directory, std::string& name) override;
    std::string combine_path(const std::string& first, const std::string& second) override;
};

}  // namespace file
}  // namespace io
