// CPathUtils: operations that change the file system or walk a directory (directories, modes,
// owners, links, rename, delete, listing and copying).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <exception>
#include <set>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/detail/path_utils_context.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/group_info.h"
#include "CommonLib/threads/user_info.h"

using util::detail::kClassName;
using util::detail::octal_text;
using util::detail::require_path;

namespace {

namespace fs = boost::filesystem;

constexpr uint32_t kDefaultMode = 0755;
constexpr uint32_t kSpecialBits = 04000 | 02000 | 01000;

void warn_enumeration_failed(const std::string& directory, const std::exception& e) {
    logging::general_section().warning_with_exception("%1: Failed to enumerate directory: [%2].", kClassName,
                                                      directory, e);
}

void require_link_names(const std::string& link, const std::string& target) {
    if (link.empty()) {
        throw exc::runtime_exc_t("Link filename is empty.");
    }
    if (target.empty()) {
        throw exc::runtime_exc_t("Link target path is empty.");
    }
}

// The first sight of a directory (by device and inode, links followed) gives true.
bool first_visit(const std::string& directory, std::set<std::pair<dev_t, ino_t>>& visited) {
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) {
        throw posix::errno_exc_t(errno);
    }
    return visited.insert(std::make_pair(st.st_dev, st.st_ino)).second;
}

}  // namespace

void CPathUtils::CreateDirectory(const std::string& path, bool parents, uint32_t mode,
                                 std::vector<std::string>& created) {
    try {
        if ((mode & 0002) != 0) {
            logging::general_section().verbose("Create directory with permission allow to write for other.");
        }
        require_path(path);
        if (Exists(path)) {
            return;
        }
        if (parents) {
            CreateDirectory(GetParentPath(path, false), true, mode, created);
            CreateDirectory(path, false, mode, created);
            return;
        }
        if (::mkdir(path.c_str(), mode) == 0) {
            created.push_back(path);
        } else if (errno != EEXIST) {
            throw posix::errno_exc_t("Unable to create directory [%1].", path, errno);
        }
        try {
            Chmod(path, mode);
        } catch (const std::exception& e) {
            if ((mode & kSpecialBits) == 0) {
                throw;
            }
            // File systems that refuse the special bits still get the permission bits.
            logging::general_section().warning_exception(e);
            Chmod(path, mode & ~kSpecialBits);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to create directory (path = [%2], parents = [%3], mode = [%4]).",
                                kClassName, path, parents ? "true" : "false", octal_text(mode), e);
    }
}

void CPathUtils::CreateDirectory(const std::string& path, bool parents, uint32_t mode) {
    std::vector<std::string> created;
    CreateDirectory(path, parents, mode, created);
}

void CPathUtils::CreateDirectory(const std::string& path, bool parents, std::vector<std::string>& created) {
    CreateDirectory(path, parents, kDefaultMode, created);
}

void CPathUtils::CreateDirectory(const std::string& path, bool parents) {
    CreateDirectory(path, parents, kDefaultMode);
}

void CPathUtils::CreateDirectory(const std::string& path) {
    CreateDirectory(path, false, kDefaultMode);
}

void CPathUtils::Chmod(const std::string& path, uint32_t mode) {
    try {
        require_path(path);
        if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
            throw posix::errno_exc_t(errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to do chmod [%2] for file [%3].", kClassName, octal_text(mode),
                                path, e);
    }
}

void CPathUtils::Chown(const std::string& path, uint32_t uid, uint32_t gid) {
    try {
        require_path(path);
        if (::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
            throw posix::errno_exc_t("Failed to change owner for directory: %1.", path, errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to change owner UID on [%2] and GID on [%3] for file [%4].",
                                kClassName, util::uint_to_str(uid), util::uint_to_str(gid), path, e);
    }
}

void CPathUtils::Chown(const std::string& path, const std::string& user, const std::string& group) {
    try {
        if (user.empty()) {
            throw exc::runtime_exc_t("User name is empty.");
        }
        if (group.empty()) {
            throw exc::runtime_exc_t("Group name is empty.");
        }
        const posix::CGroupInfo group_info(group);
        const posix::CUserInfo user_info(user);
        Chown(path, user_info.GetUid(), group_info.GetGid());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to change owner on [%2] and group on [%3] for file [%4].",
                                kClassName, user, group, path, e);
    }
}

void CPathUtils::CreateHardLink(const std::string& link, const std::string& target) {
    try {
        require_link_names(link, target);
        if (::link(target.c_str(), link.c_str()) != 0) {
            throw posix::errno_exc_t(errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to create hard link [%2] with target [%3].", kClassName, link,
                                target, e);
    }
}

void CPathUtils::CreateSymbolicLink(const std::string& link, const std::string& target) {
    try {
        require_link_names(link, target);
        if (::symlink(target.c_str(), link.c_str()) != 0) {
            throw posix::errno_exc_t(errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to create symbolic link [%2] with target [%3].", kClassName, link,
                                target, e);
    }
}

void CPathUtils::Rename(const std::string& source, const std::string& target) {
    try {
        if (source == target) {
            return;
        }
        if (!Exists(source)) {
            throw exc::runtime_exc_t("Source path is not exist.");
        }
        if (Exists(target)) {
            throw exc::runtime_exc_t("Target path currently exist.");
        }
        if (::rename(source.c_str(), target.c_str()) != 0) {
            throw posix::errno_exc_t(errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1: Failed to rename file from [%2] to [%3].", kClassName, source, target,
                                  e);
    }
}

void CPathUtils::Delete(const std::string& path, bool recursive) {
    try {
        require_path(path);
        if (recursive) {
            fs::remove_all(path);
        } else {
            fs::remove(path);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1: Failed to delete file or directory [%2].", kClassName, path, e);
    }
}

std::vector<std::string> CPathUtils::ListDirectory(const std::string& directory, bool recursive) {
    try {
        std::vector<std::string> entries;
        std::deque<std::string> queue{directory};
        while (!queue.empty()) {
            const std::string current = queue.front();
            queue.pop_front();
            try {
                for (fs::directory_iterator listing(current); listing != fs::directory_iterator();
                     AdvanceListing(listing)) {
                    const std::string entry = listing->path().string();
                    if (GetFileType(entry) == EFileTypeDirectory && recursive) {
                        queue.push_back(entry);
                    }
                    entries.push_back(entry);
                }
            } catch (const std::exception& e) {
                warn_enumeration_failed(current, e);
            }
        }
        return entries;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to list files in directory [%2].", kClassName, directory, e);
    }
}

namespace {

// Reads `source` and writes its bytes over `target`, which gets the source's permission bits.
void copy_file_contents(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        throw posix::errno_exc_t("Failed to open file [%1].", source, errno);
    }
    struct stat status {};
    if (::fstat(in, &status) != 0) {
        const int error = errno;
        ::close(in);
        throw posix::errno_exc_t("Failed to get status of file [%1].", source, error);
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw posix::errno_exc_t("Failed to open file [%1].", target, error);
    }
    int error = 0;
    char buffer[65536];
    while (error == 0) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno != EINTR) {
                error = errno;
            }
            continue;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno != EINTR) {
                    error = errno;
                }
                continue;
            }
            done += put;
        }
    }
    if (error == 0 && ::fchmod(out, status.st_mode & 07777) != 0) {
        error = errno;
    }
    ::close(in);
    if (::close(out) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        throw posix::errno_exc_t("Failed to copy data into file [%1].", target, error);
    }
}

}  // namespace

void CPathUtils::CopyFile(const std::string& source, const std::string& target, bool overwrite,
                          bool create_parents) {
    try {
        if (source == target) {
            return;
        }
        if (GetFileType(source) == EFileTypeDirectory) {
            throw exc::runtime_exc_t("Source path is directory.");
        }
        if (Exists(target) && !overwrite) {
            throw exc::runtime_exc_t("Target path already exist.");
        }
        if (create_parents) {
            CreateDirectory(GetParentPath(target, false), true);
        }
        try {
            fs::copy_file(source, target,
                          overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none);
        } catch (const fs::filesystem_error& e) {
            // The kernel's in-place copy refuses some pairs of file systems (overlay layers among
            // them) with EXDEV; the bytes are then copied the plain way.
            if (e.code() != boost::system::errc::cross_device_link) {
                throw;
            }
            copy_file_contents(source, target);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to copy file from [%2] to [%3].", kClassName, source, target, e);
    }
}

void CPathUtils::CopyDirectory(const std::string& source, const std::string& target, bool overwrite,
                               bool recursive) {
    try {
        if (source == target) {
            return;
        }
        if (GetFileType(source) != EFileTypeDirectory) {
            throw exc::runtime_exc_t("Source path is not directory.");
        }
        if (Exists(target) && !overwrite) {
            throw exc::runtime_exc_t("Target path already exist.");
        }
        // Links are followed, so a link to an ancestor would lead round the same directories
        // below ever longer target paths: each directory is listed at its first sight only.
        std::set<std::pair<dev_t, ino_t>> visited;
        std::deque<std::string> queue{source};
        while (!queue.empty()) {
            const std::string current = queue.front();
            queue.pop_front();
            try {
                CreateDirectory(MirrorPath(source, target, current), true);
                if (!first_visit(current, visited)) {
                    continue;
                }
                for (fs::directory_iterator listing(current); listing != fs::directory_iterator();
                     AdvanceListing(listing)) {
                    const std::string entry = listing->path().string();
                    const std::string mirrored = MirrorPath(source, target, entry);
                    if (fs::is_directory(fs::status(listing->path()))) {
                        if (recursive) {
                            queue.push_back(entry);
                        } else {
                            CreateDirectory(mirrored, false);
                        }
                    } else {
                        CopyFile(entry, mirrored, overwrite, false);
                    }
                }
            } catch (const std::exception& e) {
                warn_enumeration_failed(current, e);
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to copy directory from [%2] to [%3].", kClassName, source, target,
                                e);
    }
}

void CPathUtils::AdvanceListing(fs::directory_iterator& listing) {
    try {
        ++listing;
    } catch (const fs::filesystem_error& e) {
        const int code = e.code().value();
        if (code != EACCES && code != ENOENT) {
            throw;
        }
        logging::general_section().warning_exception(e);
        listing = fs::directory_iterator();
    }
}
