#include "CommonLib/config/options_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "CommonLib/config/lin_etcconfig.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"

namespace {

// The reader takes at most 2047 bytes per line, the newline included.
constexpr size_t kMaxLineLength = 2046;
constexpr uint64_t kReadChunk = 65536;
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kPermissionBits = 0777;

bool has_line_break_or_zero(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool is_utf8(const std::string& text) {
    try {
        util::utf8_to_wide(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void check_entry(const std::string& key, const std::string& value) {
    if (key.empty()) {
        throw exc::runtime_exc_t("Invalid option key: it is empty.");
    }
    if (has_line_break_or_zero(key)) {
        throw exc::runtime_exc_t("Invalid option key: it must not contain line breaks or zero bytes.");
    }
    if (!is_utf8(key)) {
        throw exc::runtime_exc_t("Invalid option key: it is not valid UTF-8.");
    }
    if (key.find('=') != std::string::npos) {
        throw exc::runtime_exc_t("Invalid option key [%1]: it must not contain '='.", key);
    }
    if (!key.empty() && key[0] == '#') {
        throw exc::runtime_exc_t("Invalid option key [%1]: it must not begin with '#'.", key);
    }
    if (util::str_trim(key, " \t") != key) {
        throw exc::runtime_exc_t("Invalid option key [%1]: it must not begin or end with a blank or a tab.",
                                 key);
    }
    if (has_line_break_or_zero(value)) {
        throw exc::runtime_exc_t(
            "Invalid value of the option [%1]: it must not contain line breaks or zero bytes.", key);
    }
    if (!is_utf8(value)) {
        throw exc::runtime_exc_t("Invalid value of the option [%1]: it is not valid UTF-8.", key);
    }
    // The reader trims every value: one that begins or ends with a blank would read back as
    // another value.
    if (util::str_trim(value, " \t") != value) {
        throw exc::runtime_exc_t(
            "Invalid value of the option [%1]: it must not begin or end with a blank or a tab.", key);
    }
    if (key.size() + 3 + value.size() > kMaxLineLength) {
        throw exc::runtime_exc_t("Option [%1] is too long: its line would exceed %2 bytes.", key,
                                 kMaxLineLength);
    }
}

// The file the configuration lives in: a symbolic link is followed, so that the link stays and
// its target is replaced.
std::string resolve_target(const std::string& path) {
    struct stat record {};
    if (posix::retry_lstat(path.c_str(), &record) != 0 || !S_ISLNK(record.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        const int error = errno;
        throw posix::errno_exc_t("Unable to resolve the configuration file link [%1].", path, error);
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

struct old_file_t {
    bool exists = false;
    std::string content;
    struct stat record {};
};

old_file_t read_old(const std::string& path) {
    old_file_t old;
    posix::posix_file_ptr_t file;
    try {
        file = posix::posix_file_t::OpenForRead(path);
    } catch (const posix::errno_exc_t& e) {
        if (e.get_error_code() == ENOENT) {
            return old;
        }
        throw;
    }
    old.exists = true;
    if (posix::retry_fstat(file->get_fd(), &old.record) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("fstat64(%1) has failed.", path, error);
    }
    // Read by chunks: memory follows what the file really holds.
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const uint64_t n = file->read(&chunk[0], kReadChunk);
        if (n == 0) {
            break;
        }
        old.content.append(chunk, 0, static_cast<size_t>(n));
    }
    return old;
}

// The new content: each piece of the file that the reader takes for a pending key replaced by
// that entry (which leaves `pending`), every other piece copied byte for byte; then the entries
// left, after a "\n" where the file did not end in one. Pieces and keys are the reader's own
// (lin_etcconfig_t::split_lines, entry_key), so the writer never misses a key the reader sees.
template <typename Map>
std::string merge(const std::string& content, Map& pending) {
    std::string out;
    out.reserve(content.size() + 256);
    for (const std::string& piece : lin::lin_etcconfig_t::split_lines(content)) {
        std::wstring key;
        const auto it = lin::lin_etcconfig_t::entry_key(piece, key) ? pending.find(key) : pending.end();
        if (it != pending.end()) {
            out += it->second.first + " = " + it->second.second + "\n";
            pending.erase(it);
        } else {
            out += piece;
        }
    }
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    for (const auto& entry : pending) {
        out += entry.second.first + " = " + entry.second.second + "\n";
    }
    pending.clear();
    return out;
}

// The reader must read `content` back with every queued value, or nothing is written.
template <typename Map>
void check_reads_back(const std::string& target, const std::string& content, const Map& queue) {
    try {
        const boost::shared_ptr<lin::lin_etcconfig_t> config = lin::lin_etcconfig_t::parse(content);
        for (const auto& entry : queue) {
            std::wstring read;
            if (!config->find_value(entry.first, read) || read != util::utf8_to_wide(entry.second.second)) {
                throw exc::runtime_exc_t("Option [%1] would not read back as saved.", entry.second.first);
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Unable to save the configuration file [%1]: it would not read back as written.", target, e);
    }
}

// Removes the temporary file unless it was renamed into place.
struct temp_file_guard_t {
    std::string path;
    bool armed = false;
    ~temp_file_guard_t() {
        if (armed) {
            ::unlink(path.c_str());
        }
    }
};

posix::posix_file_ptr_t create_temp(const std::string& target, temp_file_guard_t& guard) {
    static std::atomic<uint32_t> counter{0};
    posix::file_open_params_t params;
    params.disposition = 1;  // create new: never reuse a file someone else put there
    params.access = 6;
    params.flags = posix::posix_file_t::kFlagNoFollow;
    for (int attempt = 0;; ++attempt) {
        const std::string candidate = target + ".tmp." + util::to_string(util::get_current_pid()) + "." +
                                      util::to_string(counter.fetch_add(1));
        try {
            posix::posix_file_ptr_t file = posix::posix_file_t::CreateFile(candidate, params, kNewFileMode);
            guard.path = candidate;
            guard.armed = true;
            return file;
        } catch (const posix::errno_exc_t& e) {
            if (e.get_error_code() != EEXIST || attempt >= 100) {
                throw;
            }
        }
    }
}

void sync_folder(const std::string& target) {
    std::string folder = util::fs_get_directory(target);
    if (folder.empty()) {
        folder = target.compare(0, 1, "/") == 0 ? "/" : ".";
    }
    const int fd = posix::retry_open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || posix::retry_fsync(fd) != 0) {
        const int error = errno;
        logging::general_section().warning("Unable to flush the folder of the configuration file %1: %2",
                                           target, posix::get_errno_text(error));
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

COptionsWriter::COptionsWriter(const std::string& path) : path_(path) {}

COptionsWriter::COptionsWriter(const std::wstring& path) : path_(util::wide_to_utf8(path)) {}

COptionsWriter::~COptionsWriter() {
    if (!queue_.empty()) {
        logging::general_section().warning("Options writer has %1 unsaved options.", queue_.size());
    }
}

void COptionsWriter::Queue(const std::wstring& key, const std::string& value) {
    const std::string utf8_key = util::wide_to_utf8(key);
    check_entry(utf8_key, value);
    const std::wstring reader_key = lin::lin_etcconfig_t::normalize_key(key);
    const auto it = queue_.find(reader_key);
    if (it != queue_.end()) {
        it->second.second = value;
    } else {
        queue_.emplace(reader_key, std::make_pair(utf8_key, value));
    }
}

void COptionsWriter::SetInt32(const std::wstring& key, int32_t value) {
    Queue(key, util::to_string(value));
}

void COptionsWriter::SetUInt32(const std::wstring& key, uint32_t value) {
    Queue(key, util::to_string(value));
}

void COptionsWriter::SetInt64(const std::wstring& key, int64_t value) {
    Queue(key, util::to_string(value));
}

void COptionsWriter::SetUInt64(const std::wstring& key, uint64_t value) {
    Queue(key, util::to_string(value));
}

void COptionsWriter::SetBool(const std::wstring& key, bool value) {
    Queue(key, value ? "yes" : "no");
}

void COptionsWriter::SetString(const std::wstring& key, const std::string& value) {
    Queue(key, value);
}

void COptionsWriter::SetWString(const std::wstring& key, const std::wstring& value) {
    Queue(key, util::wide_to_utf8(value));
}

void COptionsWriter::Save() {
    const std::string target = resolve_target(path_);
    const old_file_t old = read_old(target);

    // The queue is emptied only once the new file is in place, so a failed save can be repeated.
    queue_t pending = queue_;
    const std::string content = merge(old.content, pending);
    check_reads_back(target, content, queue_);

    temp_file_guard_t guard;
    const posix::posix_file_ptr_t file = create_temp(target, guard);
    if (old.exists) {
        struct stat created {};
        if (posix::retry_fstat(file->get_fd(), &created) != 0) {
            const int error = errno;
            throw posix::errno_exc_t("fstat64(%1) has failed.", guard.path, error);
        }
        if ((created.st_uid != old.record.st_uid || created.st_gid != old.record.st_gid) &&
            ::fchown(file->get_fd(), old.record.st_uid, old.record.st_gid) != 0) {
            const int error = errno;
            throw posix::errno_exc_t("Unable to give the new configuration file the owner of [%1].", target,
                                     error);
        }
        // Through the descriptor of the file just created: the old file's bits, never wider.
        if (::fchmod(file->get_fd(), old.record.st_mode & kPermissionBits) != 0) {
            const int error = errno;
            throw posix::errno_exc_t("Unable to give the new configuration file the mode of [%1].", target,
                                     error);
        }
    }
    file->write(content.size(), content.data());
    file->flush();
    file->close();
    if (::rename(guard.path.c_str(), target.c_str()) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("Unable to replace the configuration file [%1].", target, error);
    }
    guard.armed = false;
    queue_.clear();
    sync_folder(target);
}
