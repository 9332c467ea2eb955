// A small btrfs file system for one test suite: a sparse image in a temporary folder, formatted
// and mounted through a loop device, unmounted again when the object goes. btrfs is the file
// system here that shares extents between files (reflinks) and keeps inode flags such as NOCOW.
//
//   test_support::btrfs_test_image_t image;
//   if (!image.is_mounted()) GTEST_SKIP() << image.skip_reason();
//   const std::string file = image.path() + "/a";
//
// Needs root, mkfs.btrfs (btrfs-progs) and a kernel with btrfs; otherwise nothing is mounted and
// skip_reason says why. Commands run as argument vectors; no shell.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/child_process.h"
#include "tests/support/temp_folder.h"

namespace test_support {

class btrfs_test_image_t {
public:
    btrfs_test_image_t() {
        if (::geteuid() != 0) {
            skip_reason_ = "mounting a btrfs image needs root";
            return;
        }
        if (!kernel_has_btrfs()) {
            skip_reason_ = "the kernel has no btrfs";
            return;
        }
        const std::string mkfs =
            ::access("/usr/sbin/mkfs.btrfs", X_OK) == 0 ? "/usr/sbin/mkfs.btrfs" : "/sbin/mkfs.btrfs";
        if (::access(mkfs.c_str(), X_OK) != 0) {
            skip_reason_ = "mkfs.btrfs is missing (package btrfs-progs, scripts/install-deps)";
            return;
        }
        folder_ = std::make_unique<temp_folder_t>("kavor btrfs");
        const std::string image = folder_->path() + "/image";
        mountpoint_ = folder_->path() + "/mnt";
        const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, 256 << 20) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!sized || ::mkdir(mountpoint_.c_str(), 0755) != 0) {
            skip_reason_ = "cannot prepare the image file";
            return;
        }
        std::string output;
        if (run(mkfs, {"-q", image}, output) != 0) {
            skip_reason_ = "mkfs.btrfs failed: " + output;
            return;
        }
        if (run("mount", {"-o", "loop", image, mountpoint_}, output) != 0) {
            skip_reason_ = "cannot mount the btrfs image: " + output;
            return;
        }
        mounted_ = true;
    }

    ~btrfs_test_image_t() {
        if (mounted_) {
            std::string output;
            if (run("umount", {mountpoint_}, output) != 0) {
                std::cerr << "BtrfsTestImage: umount " << mountpoint_ << " failed: " << output << "\n";
            }
        }
    }

    btrfs_test_image_t(const btrfs_test_image_t&) = delete;
    btrfs_test_image_t& operator=(const btrfs_test_image_t&) = delete;

    bool is_mounted() const { return mounted_; }
    const std::string& skip_reason() const { return skip_reason_; }
    // The mount point: the root of the btrfs file system.
    const std::string& path() const { return mountpoint_; }

private:
    static bool kernel_has_btrfs() {
        std::ifstream in("/proc/filesystems");
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() >= 5 && line.compare(line.size() - 5, 5, "btrfs") == 0) {
                return true;
            }
        }
        return false;
    }

    // The exit code; `output` gets standard output and error.
    static int run(const std::string& program, const std::vector<std::string>& arguments,
                   std::string& output) {
        try {
            posix::CChildProcess::SStartParams params(logging::general_section(), arguments, true);
            params.SetCloseOtherDescriptors(true);
            const auto out = boost::make_shared<std::string>();
            const auto err = boost::make_shared<std::string>();
            int code = -1;
            {
                // The output readers hand over their text when the child object joins them.
                posix::CChildProcess child(program, params);
                child.StartOutputReading(out, err);
                code = child.WaitForExit();
            }
            output = *out + *err;
            return code;
        } catch (const std::exception& e) {
            output = e.what();
            return -1;
        }
    }

    std::unique_ptr<temp_folder_t> folder_;
    std::string mountpoint_;
    std::string skip_reason_;
    bool mounted_ = false;
};

}  // namespace test_support
