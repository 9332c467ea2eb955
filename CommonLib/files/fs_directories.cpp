/*
 * Creates directory chains, checks free space, and cleans, deletes, lists and compares paths on
 * top of Boost.Filesystem and the fs_functions helpers. Overloads for other text types convert
 * their arguments and pass on to the form that does the work: the wide one for creating chains and
 * comparing, the UTF-8 one for cleaning, testing and deleting. Where a function both checks access
 * and opens a session, the check runs first, so a refused path is turned away before the file
 * system is touched. The strict flag setters are wrapped so that their failures go to the log
 * instead of the caller.
 */
#include "CommonLib/files/fs_directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/files/impersonation_session.h"
#include "CommonLib/files/vmfs_free_space.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"

namespace util {
namespace {

namespace bfs = boost::filesystem;

// mkdir clears the umask's bits from this value: a umask of 022 leaves 0755, one of 077 leaves
// 0700.
constexpr mode_t kDirectoryMode = 0755;

void check_access(const str_t& path) {
    CCommonLibCtx::Instance()->CheckFileAccessPermissions(path);
}

// The position of the next separator after `from`; npos stays npos.
size_t next_separator(const std::wstring& path, const std::wstring& separators, size_t from) {
    // Without the npos test, npos + 1 would wrap to 0 and the search would start again at the
    // front of the path. The chained calls in first_candidate_end rely on this when a path ends
    // inside its own root.
    return from == std::wstring::npos ? std::wstring::npos : path.find_first_of(separators, from + 1);
}

// The first separator that ends a prefix to be created: the first one, or with long-path
// prefixes the one after the root ("\\server\share\", "\\?\UNC\server\share\", "\\?\").
size_t first_candidate_end(const std::wstring& path, bool long_path_prefixes,
                           const std::wstring& separators) {
    size_t end = path.find_first_of(separators);
    if (!long_path_prefixes) {
        return end;
    }
    // In "\\server\share\dir\" the search from index 2 skips the leading pair and finds 8, after
    // "server"; the next step gives 14, after "share". The first prefix offered is then
    // "\\server\share\", so the server name alone is not tried as a directory.
    if (wstr_starts_with_nocase(path, L"\\\\") || wstr_starts_with_nocase(path, L"//")) {
        end = path.find_first_of(separators, 2);
        end = next_separator(path, separators, end);
    }
    // Such a path has been through the block above too, which used up "\\?\" (index 3) and "UNC\"
    // (index 7); two more steps go past the server and share names. This test must precede the
    // shorter one below, which would match as well but steps once.
    if (wstr_starts_with_nocase(path, L"\\\\?\\UNC\\") || wstr_starts_with_nocase(path, L"//?/UNC/")) {
        end = next_separator(path, separators, end);
        end = next_separator(path, separators, end);
    } else if (wstr_starts_with_nocase(path, L"\\\\?\\") || wstr_starts_with_nocase(path, L"//?/")) {
        // For "\\?\C:\dir\" the first block stopped at 6, after the drive; this step gives 10, so
        // "\\?\C:\dir\" is the first prefix offered.
        end = next_separator(path, separators, end);
    }
    return end;
}

// The absolute form of a directory argument, required to be an existing directory. `shown` is
// the text the messages name.
bfs::path existing_directory(const std::string& path, bool show_absolute) {
    const bfs::path absolute = bfs::absolute(path);
    const std::string shown = show_absolute ? absolute.string() : path;
    // The status is taken through links, so a link to a directory passes both tests. Callers run
    // this before removing anything, so a wrong path ends in an exception with nothing deleted.
    const bfs::file_status status = bfs::status(absolute);
    if (!bfs::exists(status)) {
        throw exc::runtime_exc_t("Path [%1] not found", shown);
    }
    if (!bfs::is_directory(status)) {
        throw exc::runtime_exc_t("[%1] is not a directory", shown);
    }
    return absolute;
}

// Runs a callable that has already captured the flag value; `on` here just picks the warning text.
// A standard exception stops here, so the caller is not told that the flag was left unchanged.
template <typename Strict>
void set_flag_quietly(Strict strict, bool on, const char* set_text, const char* remove_text) {
    try {
        strict();
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception(on ? set_text : remove_text, e);
    }
}

}  // namespace

// ---- Creating directories ------------------------------------------------------------------

void fs_create_directories(const std::wstring& path, bool long_path_prefixes,
                           const std::wstring& separators) {
    check_access(str_t(path));
    // Not used by name below, but it must stay a named local: a temporary would be destroyed at
    // the end of this statement, before the work starts.
    const auto session = create_impersonation_session();
    size_t end = first_candidate_end(path, long_path_prefixes, separators);
    std::vector<std::wstring> candidates;
    // Each prefix keeps its separator. "/var/lib/app/data.db" gives "/", "/var/", "/var/lib/" and
    // "/var/lib/app/"; no separator follows "data.db", so it yields none.
    for (; end != std::wstring::npos; end = path.find_first_of(separators, end + 1)) {
        candidates.push_back(path.substr(0, end + 1));
    }
    // From the longest back to the first that exists; those after it are missing.
    size_t missing_from = candidates.size();
    // If "/var/lib/" is the longest existing one of those four, the count drops from 4 to 3 and
    // stops, and the loop below makes index 3 alone. If none exists it reaches 0 and all are
    // tried.
    while (missing_from > 0 && !fs_path_exists(candidates[missing_from - 1])) {
        --missing_from;
    }
    for (size_t i = missing_from; i < candidates.size(); ++i) {
        const std::string directory = wide_to_utf8(candidates[i]);
        // EEXIST can arise without another process: "/a//b/" yields both "/a/" and "/a//", and the
        // second names the directory the first has just made.
        if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST && errno != EISDIR) {
            throw posix::errno_exc_t("Failed to create directory '" + directory + "'", errno);
        }
    }
}

void fs_create_directories(const std::wstring& path) {
    fs_create_directories(path, true, L"\\/");
}

void fs_create_directories(const std::string& path) {
    fs_create_directories(utf8_to_wide(path));
}

void fs_create_directories(const std::string& path, bool long_path_prefixes, const std::string& separators) {
    fs_create_directories(utf8_to_wide(path), long_path_prefixes, utf8_to_wide(separators));
}

void fs_create_directory(const std::string& path) {
    // Has to come before back(), which is undefined on an empty string.
    if (path.empty()) {
        throw exc::runtime_exc_t("Empty path specified for create directory procedure");
    }
    const char last = path.back();
    // "/var/cache" becomes "/var/cache/"; without the final separator the chain function would
    // take "cache" for a file name and leave it out.
    fs_create_directories(last == '/' || last == '\\' ? path : path + "/");
}

void fs_create_directory(const std::wstring& path) {
    fs_create_directory(wide_to_utf8(path));
}

void fs_create_parent_directories(const std::wstring& path) {
    // This checks the full path; when the chain has to be made, fs_create_directories checks the
    // directory part as well.
    check_access(str_t(path));
    std::wstring directory;
    std::wstring name;
    fs_split_path(path, directory, name);
    if (!fs_exists(directory)) {
        // The added separator makes the last directory part of the chain. An empty directory part
        // becomes "/", whose single prefix is the root, so nothing new is made.
        fs_create_directories(directory + L"/");
    }
}

void fs_create_parent_directories(const std::string& path) {
    fs_create_parent_directories(utf8_to_wide(path));
}

// ---- Free space ----------------------------------------------------------------------------

uint64_t fs_query_available_space(const std::string& folder) {
    return bfs::space(folder).available;
}

void fs_check_free_space(const std::string& folder, uint64_t required,
                         const available_space_query_t& available) {
    const auto session = create_impersonation_session();
    std::string volume;
    if (fs_get_vmfs_volume(folder, volume)) {
        if (!fs_check_vmfs_free_space(volume, required)) {
            throw exc::runtime_exc_t("Insufficient disk space. VMFS volume [%1]. Requested space: [%2].",
                                     volume, format_thousands(required));
        }
        // The datastore's answer is final: `available` is not asked for a VMFS folder.
        return;
    }
    const uint64_t free_bytes = available(folder);
    // An exact fit passes: 100 bytes required with 100 free is accepted.
    if (free_bytes < required) {
        throw exc::runtime_exc_t(
            "Insufficient disk space. Folder: [%1]. Requested space: [%2]. Available free "
            "space: [%3].",
            folder, format_thousands(required), format_thousands(free_bytes));
    }
}

// ---- Directories ---------------------------------------------------------------------------

void fs_clean_directory(const std::string& path, bool keep_root, bool skip_access_check) {
    if (!skip_access_check) {
        check_access(str_t(path));
    }
    const auto session = create_impersonation_session();
    fs_remove_tree(existing_directory(path, false).string(), keep_root);
}

void fs_clean_directory(const std::wstring& path, bool keep_root, bool skip_access_check) {
    fs_clean_directory(wide_to_utf8(path), keep_root, skip_access_check);
}

void fs_clean_directory(const str_t& path, bool keep_root, bool skip_access_check) {
    fs_clean_directory(path.GetUtf8(), keep_root, skip_access_check);
}

bool fs_is_directory_empty(const std::string& path) {
    const auto session = create_impersonation_session();
    // A default-constructed iterator is the end marker, so equality means the listing had no first
    // entry. The rest of a large directory is not read.
    return bfs::directory_iterator(existing_directory(path, false)) == bfs::directory_iterator();
}

bool fs_is_directory_empty(const std::wstring& path) {
    return fs_is_directory_empty(wide_to_utf8(path));
}

bool fs_is_directory_empty(const str_t& path) {
    return fs_is_directory_empty(path.GetUtf8());
}

void fs_delete_directory(const std::string& path) {
    check_access(str_t(path));
    const auto session = create_impersonation_session();
    // Passing no keep_root argument selects the strict removal, which stops at the first failure;
    // fs_clean_directory passes one and gets the form that goes past entries it cannot remove.
    fs_remove_tree(existing_directory(path, true).string());
}

void fs_delete_directory(const std::wstring& path) {
    fs_delete_directory(wide_to_utf8(path));
}

void fs_delete_directory(const str_t& path) {
    fs_delete_directory(path.GetUtf8());
}

// ---- Path comparison -----------------------------------------------------------------------

int fs_compare_paths(const std::wstring& first, const std::wstring& second, bool ignore_case) {
    const auto same = [ignore_case](const std::wstring& a, const std::wstring& b) {
        return ignore_case ? wstr_equal_nocase(a, b) : a == b;
    };
    // Shortcut for identical texts. "/data/" and "/data" differ here but still give 2 below, since
    // both split into one equal part.
    if (same(first, second)) {
        return 2;
    }
    const std::vector<std::wstring> a = fs_split_components(first);
    const std::vector<std::wstring> b = fs_split_components(second);
    // Whole parts are compared, so "/data" and "/database" give 3 although one text begins with
    // the other. ".." is compared as plain text, not resolved.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!same(a[i], b[i])) {
            return 3;
        }
    }
    if (a.size() == b.size()) {
        return 2;
    }
    // All shared parts matched, so the shorter path contains the longer: "/data" against "/data/x"
    // has 1 part against 2 and gives 0, the reverse gives 1. "/" has no parts and so contains any
    // path that has some.
    return a.size() < b.size() ? 0 : 1;
}

int fs_compare_paths(const std::wstring& first, const std::wstring& second) {
    // Ignoring case makes "/Data" and "/data" the same (2), though Linux file systems usually keep
    // them apart; pass false to tell them apart.
    return fs_compare_paths(first, second, true);
}

int fs_compare_paths(const std::string& first, const std::string& second, bool ignore_case) {
    return fs_compare_paths(utf8_to_wide(first), utf8_to_wide(second), ignore_case);
}

int fs_compare_paths(const std::string& first, const std::string& second) {
    return fs_compare_paths(first, second, true);
}

// ---- Inode flags without failure -----------------------------------------------------------

void fs_set_immutable(posix::posix_file_t& file, bool on) {
    // The lambda captures by reference, which is sound because set_flag_quietly calls it before
    // returning and does not keep it.
    set_flag_quietly([&] { fs_set_immutable_strict(file, on); }, on, "Unable to set IMMUTABLE file attribute",
                     "Unable to remove IMMUTABLE file attribute");
}

void fs_set_immutable(const std::string& path, bool on) {
    set_flag_quietly([&] { fs_set_immutable_strict(path, on); }, on, "Unable to set IMMUTABLE file attribute",
                     "Unable to remove IMMUTABLE file attribute");
}

void fs_set_nocow(posix::posix_file_t& file, bool on) {
    set_flag_quietly([&] { fs_set_nocow_strict(file, on); }, on, "Unable to set NOCOW file attribute",
                     "Unable to remove NOCOW file attribute");
}

void fs_set_nocow(const std::string& path, bool on) {
    set_flag_quietly([&] { fs_set_nocow_strict(path, on); }, on, "Unable to set NOCOW file attribute",
                     "Unable to remove NOCOW file attribute");
}

}  // namespace util

std::vector<std::wstring> fs_get_filenames_list(const std::wstring& directory,
                                                const std::wstring& extension) {
    namespace bfs = boost::filesystem;
    const auto session = util::create_impersonation_session();
    std::vector<std::wstring> names;
    try {
        const bfs::path folder(directory);
        const bfs::file_status status = bfs::status(folder);
        if (!bfs::exists(status) || !bfs::is_directory(status)) {
            return names;
        }
        // The dot is part of the match: "log" selects "a.log" and "B.LOG" but not "catalog". An
        // empty extension selects names that end in a dot.
        const std::wstring ending = L"." + extension;
        for (bfs::directory_iterator entry(folder); entry != bfs::directory_iterator(); ++entry) {
            // Taking the status of the entry's path follows links, so a link to a regular file is
            // listed under the link's own name, while a dangling link is skipped.
            if (!bfs::is_regular_file(bfs::status(entry->path()))) {
                continue;
            }
            const std::wstring name = entry->path().filename().wstring();
            if (util::wstr_ends_with_nocase(name, ending)) {
                names.push_back(name);
            }
        }
    } catch (const bfs::filesystem_error& e) {
        throw exc::runtime_exc_t("fs_get_filenames_list: filesystem error - %1", std::string(e.what()));
    }
    return names;
}

std::vector<std::wstring> fs_get_filenames_list(const std::string& directory, const std::string& extension) {
    return fs_get_filenames_list(util::utf8_to_wide(directory), util::utf8_to_wide(extension));
}

std::vector<std::wstring> addFilesFromDir(const std::wstring& directory) {
    (void)directory;
    std::vector<std::wstring> files;
    throw std::logic_error("linux addFilesFromDir not implemented");
}

std::wstring fs_get_volume_path_by_path(const std::wstring& path) {
    (void)path;
    throw exc::runtime_exc_t("wstr fs_get_volume_path_by_path( const wstr& path ): Not implemented in Linux");
}
