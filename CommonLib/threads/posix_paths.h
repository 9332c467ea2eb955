// Path functions beside posix::posix_file_t: real path, stat, owner, mode and symbolic links.
// Each failed system call throws posix::errno_exc_t with a fixed text naming the path and the
// call's errno:
//
//   const uid_t owner = posix::get_owner_uid("/etc/kavor/certs/key.pem");
//   const std::string target = posix::read_link("/proc/self/exe");
//
// Stat calls go through the retried calls (CommonLib/files/retried_calls.h). No state; any
// thread may call them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "CommonLib/text/str_t.h"

namespace posix {

// realpath into a 4097-byte buffer. Failure: "realpath(%1) has failed.".
std::string get_real_path(const std::string& path);
// stat (links followed) into `record`. Failure: "stat64(%1) has failed.".
void stat_path(const std::string& path, struct stat& record);
// st_uid / st_gid / st_mode & 07777 of the path, links followed. Failure as stat_path.
uid_t get_owner_uid(const std::string& path);
gid_t get_owner_gid(const std::string& path);
mode_t get_file_mode(const std::string& path);
// lstat: whether the path itself is a symbolic link, and its owner. Failure: "stat64(%1) has
// failed.".
void get_link_status(const std::string& path, bool& is_link, uid_t& uid, gid_t& gid);
// lstat: the type bits of st_mode (S_IFMT), with bit 0 set when the path is a symbolic link.
// Failure: "stat64(%1) has failed.".
mode_t get_link_type(const std::string& path);
// lchown (a final link is changed, not its target). Failure: "chown(%1) has failed.".
void set_file_owner(const std::string& path, uid_t uid, gid_t gid);
// chmod. Failure: "chmod(%1) has failed.".
void set_file_mode(const std::string& path, mode_t mode);
// ftruncate on a descriptor. Failure: "ftruncate64() has failed." (no path).
void truncate_fd(int fd, uint64_t size);

// The target text of a symbolic link, one level, as stored. readlink into a buffer of 256
// bytes, doubled after each attempt that filled it, at most 8 attempts (the last 32768 bytes).
// Failure: errno_exc_t "readlink(%1) has failed."; a target that never fits:
// exc::runtime_exc_t "Unable to get symbolic link target path. Link: [%1].".
util::str_t read_link(const util::str_t& link);
std::string read_link(const std::string& link);
std::wstring read_link(const std::wstring& link);

// get_real_path of the link: the canonical path of its final target. A failure gets the trace
// line "Unable to get symbolic link real path, Link: [%1]." and passes on.
util::str_t get_link_real_path(const util::str_t& link);
std::string get_link_real_path(const std::string& link);
std::wstring get_link_real_path(const std::wstring& link);

}  // namespace posix
