// The device numbers of a file system object, as lstat reports them (a symbolic link's own):
//
//   util::get_file_device("/");           // st_dev: the device holding the root file system
//   util::get_file_rdev("/dev/sda1");     // st_rdev: the device a device node stands for
//
// No state; safe in any thread.
#pragma once

#include <string>

#include <sys/types.h>

namespace util {

// st_dev / st_rdev of lstat on the path. A failing lstat raises posix::errno_exc_t
// "Failed to get file system object info: '%1'" with the path.
dev_t get_file_device(const std::string& path);
dev_t get_file_rdev(const std::string& path);

}  // namespace util
