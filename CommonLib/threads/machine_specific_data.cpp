#include "CommonLib/threads/machine_specific_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/file_remover.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/files/temp_file_name.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"

extern char** environ;

namespace util {

namespace fs = boost::filesystem;

namespace {

// Owns one descriptor.
class fd_holder_t {
public:
    explicit fd_holder_t(int fd) : fd_(fd) {}
    ~fd_holder_t() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    fd_holder_t(const fd_holder_t&) = delete;
    fd_holder_t& operator=(const fd_holder_t&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Runs `program` with `directory` as its one argument and its standard output on `out`, and
// waits for it; its result is of no interest (an empty listing is reported by the caller).
void list_into(const std::string& program, const std::string& directory, int out) {
    std::vector<std::string> texts{program, directory};
    std::vector<char*> argv{&texts[0][0], &texts[1][0], nullptr};
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::string(*entry).compare(0, 7, "LC_ALL=") != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(&entry[0]);
    }
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw posix::errno_exc_t("Failed to fork child process for command execution.", errno);
    }
    if (pid == 0) {
        // Between fork and exec: async-signal-safe calls only.
        if (::dup2(out, STDOUT_FILENO) < 0) {
            _exit(127);
        }
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::string get_machine_specific_data(bool skipOpticalDrives, const SDevicePaths& paths) {
    const std::string temp = wide_to_mb(MakeTempFileName());
    const std::string ls = CPathUtils::FindCommand("ls");
    // Made here, exclusively: a file or link someone placed under the name is refused, never
    // written through or read.
    fd_holder_t file(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        throw posix::errno_exc_t("Unable to get specific data: source is missing", errno);
    }
    CFileRemover remover(temp, boost::make_shared<CFsFileRemoveStrategy>());
    list_into(ls, paths.disk_by_uuid, file.get());
    if (!fs_exists(temp)) {
        throw exc::runtime_exc_t("Unable to get specific data: source is missing");
    }
    // Read back through the descriptor that was written, not by the path.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throw posix::errno_exc_t("Unable to get specific data: failed to read spec file", errno);
    }
    if (info.st_size == 0) {
        throw exc::runtime_exc_t("Unable to get specific data: source is empty");
    }
    std::string data(static_cast<size_t>(info.st_size), '\0');
    const ssize_t n = ::pread(file.get(), &data[0], data.size(), 0);
    if (n < 0 || static_cast<size_t>(n) != data.size()) {
        throw exc::runtime_exc_t("Unable to get specific data: failed to read spec file");
    }
    if (skipOpticalDrives) {
        remove_optical_drive_uuids(data, paths);
    }
    return data;
}

std::string get_machine_id(const SDevicePaths& paths) {
    constexpr size_t kMaxMachineId = 4096;
    fd_holder_t file(::open(paths.machine_id.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        throw exc::runtime_exc_t("Unable to get specific data: machine id is missing");
    }
    // One byte more than the bound tells a longer file from one that fits.
    std::string data(kMaxMachineId + 1, '\0');
    size_t size = 0;
    while (size < data.size()) {
        const ssize_t n = ::read(file.get(), &data[size], data.size() - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw exc::runtime_exc_t("Unable to get specific data: machine id is missing");
        }
        if (n == 0) {
            break;
        }
        size += static_cast<size_t>(n);
    }
    data.resize(size);
    data = str_trim(data, " \t\n\v\f\r");
    if (data.empty() || size > kMaxMachineId) {
        throw exc::runtime_exc_t("Unable to get specific data: machine id is empty");
    }
    return data;
}

void remove_optical_drive_uuids(std::string& text, const SDevicePaths& paths) {
    boost::system::error_code error;
    if (!fs::is_directory(paths.disk_by_uuid, error)) {
        return;
    }
    for (fs::directory_iterator it(paths.disk_by_uuid), end; it != end; ++it) {
        const fs::path target = fs::canonical(it->path(), error);
        if (error) {
            if (error == boost::system::errc::no_such_file_or_directory) {
                continue;
            }
            throw fs::filesystem_error("canonical", it->path(), error);
        }
        if (target.filename().string().compare(0, 2, "sr") == 0) {
            erase_word(text, it->path().filename().string());
        }
    }
}

void erase_word(std::string& text, const std::string& word) {
    if (word.empty()) {
        return;
    }
    const size_t at = text.find(word);
    if (at == std::string::npos) {
        return;
    }
    size_t start = at;
    while (start > 0 && std::isspace(static_cast<unsigned char>(text[start - 1]))) {
        --start;
    }
    size_t end = at + word.size();
    if (start == 0) {
        start = at;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
    }
    text.erase(start, end - start);
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) {
        text.clear();
    }
}

}  // namespace util
