/*
 * Chooses the file the process log is stored in and opens it. A requested path is first tried by
 * creating its directory and file; if that fails, the file name moves to an alternative folder,
 * which must pass an ownership check. The chosen path is then opened, moving on to numbered names
 * while a file is locked, and the open file goes through the rotation check before the caller gets
 * it. The create_log_file forms turn failures into messages and an empty pointer, while the other
 * functions let them out as exceptions.
 */
#include "CommonLib/logging/log_file_creation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/logging/log_rotation.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {

// The folder is put in front as it stands, so it must end with "/": "/var/log/x.log" with
// "/tmp/l/" gives "/tmp/l/x.log", but with "/tmp/l" it gives "/tmp/lx.log". A bare name such as
// "x.log" has no parent, so the result is false and `out` stays untouched.
bool get_alternative_log_path(const std::string& path, std::string& out, const std::string& folder) {
    const boost::filesystem::path p(path);
    if (p.parent_path().empty()) {
        return false;
    }
    out = folder + p.filename().string();
    return true;
}

std::string make_alternative_log_path(const std::string& name, const std::string& folder) {
    return folder + name;
}

}  // namespace posix

namespace logging {
namespace {

// Where the log file goes, and whether that is in the alternative folder.
struct resolved_path_t {
    std::string path;
    // Makes create() refuse links and set the file mode itself.
    bool alternative = false;
};

// "/tmp/l//" becomes "/tmp/l", while "/" stays. The folder check needs this form: lstat on a name
// ending in a slash follows a link and would describe its target.
std::string folder_without_separator(const std::string& folder) {
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

resolved_path_t use_alternative(const std::string& path, const std::exception_ptr& error,
                                const std::string& folder) {
    resolved_path_t resolved;
    if (!posix::get_alternative_log_path(path, resolved.path, folder)) {
        // For a path without a directory part there is no alternative, so the caller sees the
        // failure that led here, if one was given.
        if (error) {
            std::rethrow_exception(error);
        }
        throw exc::runtime_exc_t("Failed to get alternative log path for path '%1'", path);
    }
    const std::string dir = folder_without_separator(folder);
    CPathUtils::CreateDirectory(dir, true, kAlternativeDirectoryMode);
    // Runs after the creation step so that a folder that was already there is judged too.
    check_alternative_folder(dir);
    resolved.alternative = true;
    return resolved;
}

// A link refused at a log path under `nofollow` is the answer, not a path to fall back from:
// the log goes nowhere else, so the refusal is seen.
bool refused_link(const std::exception& e) {
    // The cast gives null for other exception types, so those failures still lead to the
    // alternative folder.
    const auto* error = dynamic_cast<const posix::errno_exc_t*>(&e);
    return error != nullptr && error->get_error_code() == ELOOP;
}

resolved_path_t resolve(const std::string& path, const std::string& folder, bool nofollow) {
    try {
        prepare_log_file(path, nofollow);
        return {path, false};
    } catch (const std::exception& e) {
        if (nofollow && refused_link(e)) {
            throw;
        }
        return use_alternative(path, std::current_exception(), folder);
    }
}

// The first path that can be prepared wins. If "/a/x.log" and "/b/y.log" both fail, the
// alternative name comes from the first, "x.log", while the error kept is that of the last. A
// refused link ends the search at once, and later paths are not tried.
resolved_path_t resolve(const std::list<std::string>& paths, const std::string& folder, bool nofollow) {
    if (paths.empty()) {
        throw exc::runtime_exc_t("Log paths list is empty.");
    }
    std::exception_ptr last;
    for (const std::string& path : paths) {
        try {
            prepare_log_file(path, nofollow);
            return {path, false};
        } catch (const std::exception& e) {
            if (nofollow && refused_link(e)) {
                throw;
            }
            last = std::current_exception();
        }
    }
    return use_alternative(paths.front(), last, folder);
}

boost::shared_ptr<posix::posix_log_file_t> open_unlocked(const std::string& path,
                                                         const posix::log_file_open_options_t& options) {
    // Both ends count, so index 0 (the plain name) up to kMaxLogNameIndex are tried. Only a lock
    // moves on to the next name; another failure leaves the loop as an exception.
    for (int index = 0; index <= kMaxLogNameIndex; ++index) {
        try {
            return boost::make_shared<posix::posix_log_file_t>(make_log_file_name(path, index), options);
        } catch (const exc::file_locked_exc_t&) {
            // Held by another process (or another receiver here): the next name.
        }
    }
    throw exc::runtime_exc_t("All log files are locked.");
}

boost::shared_ptr<receiver::log_file_t> create(const resolved_path_t& resolved, bool nofollow) {
    posix::log_file_open_options_t options;
    // In the alternative folder links are refused even if the caller allows them.
    options.nofollow = nofollow || resolved.alternative;
    if (resolved.alternative) {
        // An alternative path never went through prepare_log_file, which sets the mode for
        // requested paths, so the open has to bring it.
        options.mode = kLogFileMode;
    }
    const boost::shared_ptr<posix::posix_log_file_t> file = open_unlocked(resolved.path, options);
    // Comes after the open, so a file that turned out to be locked by another process is not
    // rotated here.
    rotate_log_file_quietly(file);
    return file;
}

void add_failure(std::list<std::string>& messages, const std::string& path, const std::exception& e) {
    messages.push_back("Error: " + format_message("Failed to initialize log [%1].", path));
    messages.push_back(std::string("Error: ") + e.what());
}

}  // namespace

// Whoever made the folder before us (it lies in world-writable /tmp) must not read our logs or
// redirect our writes: only our own directory, closed to others, will do.
void check_alternative_folder(const std::string& dir) {
    struct stat record {};
    // lstat does not follow a link, so a link to a directory fails S_ISDIR. A folder of this user
    // with mode 0755 passes, one with 0777 fails on S_IWOTH. If lstat itself fails, the folder is
    // refused without reading the record.
    if (posix::retry_lstat(dir.c_str(), &record) != 0 || !S_ISDIR(record.st_mode) ||
        record.st_uid != ::geteuid() || (record.st_mode & S_IWOTH) != 0) {
        throw exc::runtime_exc_t(
            "Alternative log folder [%1] is not a directory of this user closed to others.", dir);
    }
}

// Leaves an existing file's content alone, as the open does not truncate. Opening for reading and
// writing makes a file that cannot be written fail here, while another path can still be chosen.
// The descriptor is closed again; the lasting open comes later.
void prepare_log_file(const std::string& path, bool nofollow) {
    CPathUtils::CreateDirectory(CPathUtils::GetParentPath(path, false), true, kLogDirectoryMode);
    // Under nofollow a link at the path is refused here, before the mode below could reach
    // its target.
    const int fd = posix::retry_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0),
                                     kLogFileMode);
    if (fd < 0) {
        const int error = errno;
        if (nofollow && error == ELOOP) {
            // The text of the log file's own open, which refuses the link the same way.
            throw posix::errno_exc_t("POSIX: Failed to create or open file [%1].", path, error);
        }
        throw posix::errno_exc_t("Cannot create a log file.", error);
    }
    struct stat record {};
    if (posix::retry_fstat(fd, &record) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw posix::errno_exc_t("Failed to get file permissions.", error);
    }
    // The umask may have removed bits at creation, and an older file may have another mode. The
    // mask 07777 drops the file type bits before comparing. fchmod is skipped when the mode
    // already fits, since it would fail for a file of another owner.
    if ((record.st_mode & 07777) != kLogFileMode && ::fchmod(fd, kLogFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        throw posix::errno_exc_t("Failed to set permissions.", error);
    }
    ::close(fd);
}

std::string use_alternative_log_path(const std::string& path, const std::exception_ptr& error,
                                     const std::string& folder) {
    return use_alternative(path, error, folder).path;
}

// Returns only the path: the file is not kept open, and the caller is not told whether the
// alternative folder was chosen.
std::string resolve_log_path(const std::string& path, const std::string& folder) {
    return resolve(path, folder, false).path;
}

std::string resolve_log_path(const std::list<std::string>& paths, const std::string& folder) {
    return resolve(paths, folder, false).path;
}

// With suffix "1", "x.LOG" gives "x_1.LOG", "x." gives "x_1", and both "x" and "x.txt" get ".log"
// added: "x_1.log" and "x.txt_1.log". A dot in a directory name does no harm, as "/a.d/x" matches
// neither case and becomes "/a.d/x_1.log".
std::string make_indexed_log_name(const std::string& path, const std::string& suffix) {
    const size_t dot = path.rfind('.');
    std::string base = path;
    std::string extension = ".log";
    if (dot != std::string::npos && ::strcasecmp(path.c_str() + dot, ".log") == 0) {
        base = path.substr(0, dot);
        extension = path.substr(dot);
    } else if (dot != std::string::npos && dot + 1 == path.size()) {
        base = path.substr(0, dot);
        extension.clear();
    }
    return base + "_" + suffix + extension;
}

std::string make_log_file_name(const std::string& path, int index) {
    return index == 0 ? path : make_indexed_log_name(path, util::to_string(index));
}

// Opens the given path or a numbered name beside it, without the alternative folder or rotation.
boost::shared_ptr<posix::posix_log_file_t> open_log_file_unlocked(const std::string& path, bool nofollow) {
    posix::log_file_open_options_t options;
    options.nofollow = nofollow;
    return open_unlocked(path, options);
}

// On failure two lines are added to `messages` and the pointer is empty; on success `messages` is
// unchanged.
boost::shared_ptr<receiver::log_file_t> create_log_file(const std::string& path, bool nofollow,
                                                        std::list<std::string>& messages,
                                                        const std::string& folder) {
    try {
        return create(resolve(path, folder, nofollow), nofollow);
    } catch (const std::exception& e) {
        add_failure(messages, path, e);
        return {};
    }
}

boost::shared_ptr<receiver::log_file_t> create_log_file(const std::list<std::string>& paths, bool nofollow,
                                                        std::list<std::string>& messages,
                                                        const std::string& folder) {
    try {
        return create(resolve(paths, folder, nofollow), nofollow);
    } catch (const std::exception& e) {
        // An empty list arrives here through the exception from resolve(), and front() on it would
        // be undefined, hence "n/a". Otherwise the first path is named, even if the error text
        // belongs to a later one.
        add_failure(messages, paths.empty() ? std::string("n/a") : paths.front(), e);
        return {};
    }
}

}  // namespace logging
