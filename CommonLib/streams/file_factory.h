// io::file::file_factory_t: makes file devices (file_io_dev.h) and takes their paths apart, for
// one kind of file system. io::file::hosted_file_factory_t (hosted_file_factory.h) is the one
// for the host's own file system.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/file_create_mode.h"
#include "CommonLib/streams/file_io_dev.h"

namespace io {
namespace file {

// What a new file starts with.
struct file_template_params_t {
    // The size a created file gets.
    uint64_t file_size = 0;
};

class file_factory_t {
public:
    virtual ~file_factory_t() = default;

    // A device on the file at `path`, opened read-only or for reading and writing as
    // `disposition` says; `template_params` (may be empty) shapes a file that is created.
    virtual boost::shared_ptr<file_io_dev_t> create_file_dev(
        const std::string& path, bool read_only, EFileCreateMode disposition,
        const boost::shared_ptr<file_template_params_t>& template_params) = 0;
    // Whether the path names a directory as well as a file.
    virtual bool has_directory_part(const std::string& path) = 0;
    // The path's directory and file name.
    virtual void split_path(const std::string& path, std::string& directory, std::string& name) = 0;
    // The second path appended to the first.
    virtual std::string combine_path(const std::string& first, const std::string& second) = 0;
};

}  // namespace file
}  // namespace io
