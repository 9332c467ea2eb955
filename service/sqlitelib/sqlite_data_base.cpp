#include "service/sqlitelib/sqlite_data_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include <sqlite3.h>

#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_functions.h"
#include "service/sqlitelib/sqlite_exception.h"
#include "service/sqlitelib/sqlite_log_section.h"

namespace sqlitelib {
namespace {

// The file holds the central server's client key: it is made 0600 here, through the
// descriptor, because SQLite would make it 0644 under the usual umask and gives its journal the
// file's mode. Any failure is left to sqlite3_open_v2, which reports it in its own words; a file
// made meanwhile by another caller is that caller's.
void create_private_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Warns once per path and process, so a shared file does not flood the log on every call.
void warn_when_readable_by_others(const std::string& path) {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) {
        return;
    }
    static std::mutex mutex;
    static std::set<std::string> warned;  // guarded by mutex
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.insert(path).second) {
            return;
        }
    }
    char mode[8];
    snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
    sqlite_section().warning("Database file [%1] may be read by group or others (mode %2).", path,
                             std::string(mode));
}

std::atomic<int32_t>& busy_timeout_ms() {
    static std::atomic<int32_t> ms{kDefaultBusyTimeoutMs};
    return ms;
}

// The pauses between a statement's tries at a lock that another connection holds: short ones,
// so that a waiting call takes the lock in the gaps between other writers' transactions (the
// library's own handler sleeps 100 ms at a time, which lets a steady stream of writers starve a
// caller). The sum of the pauses before try `count` tells how long the call has waited.
constexpr int kPausesMs[] = {1, 2, 5, 10};
constexpr int kLastPauseMs = kPausesMs[sizeof(kPausesMs) / sizeof(kPausesMs[0]) - 1];

int64_t waited_before(int count) {
    int64_t waited = 0;
    int i = 0;
    for (; i < count && i < static_cast<int>(sizeof(kPausesMs) / sizeof(kPausesMs[0])); ++i) {
        waited += kPausesMs[i];
    }
    return waited + static_cast<int64_t>(count - i) * kLastPauseMs;
}

// sqlite3_busy_handler's callback: `limit` is the wait in milliseconds; 0 ends the tries, and
// the statement fails with SQLITE_BUSY.
int wait_for_lock(void* limit, int count) {
    const int64_t allowed = static_cast<int64_t>(reinterpret_cast<intptr_t>(limit));
    const int64_t waited = waited_before(count);
    if (waited >= allowed) {
        return 0;
    }
    const int pause =
        count < static_cast<int>(sizeof(kPausesMs) / sizeof(kPausesMs[0])) ? kPausesMs[count] : kLastPauseMs;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(pause, allowed - waited)));
    return 1;
}

}  // namespace

void SetBusyTimeoutMs(int32_t ms) {
    busy_timeout_ms() = ms <= 0 ? kDefaultBusyTimeoutMs : std::min(ms, kMaxBusyTimeoutMs);
}

int32_t GetBusyTimeoutMs() {
    return busy_timeout_ms();
}

template <typename Tag>
CSqliteDataBase<Tag>::CSqliteDataBase(const std::string& path, bool create)
    : connection_(CreateConnection(path, create)) {}

template <typename Tag>
connection_ptr_t CSqliteDataBase<Tag>::CreateConnection(const std::string& path, bool create) {
    int flags = SQLITE_OPEN_READWRITE;
    if (create && !util::fs_exists(path)) {
        util::fs_create_directories(path);
        create_private_file(path);
        flags |= SQLITE_OPEN_CREATE;
    } else {
        warn_when_readable_by_others(path);
    }
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    connection_ptr_t connection(handle, [](sqlite3* gone) { sqlite3_close_v2(gone); });
    if (rc != SQLITE_OK) {
        throw CSqliteException(rc);
    }
    sqlite3_busy_handler(handle, &wait_for_lock,
                         reinterpret_cast<void*>(static_cast<intptr_t>(GetBusyTimeoutMs())));
    return connection;
}

template <typename Tag>
CSqliteTransaction CSqliteDataBase<Tag>::BeginTransaction() {
    CSqliteTransactionsRestrictor::lock_ptr_t lock = restrictor_.CreateLock();
    return CSqliteTransaction(boost::weak_ptr<sqlite3>(connection_), std::move(lock));
}

template class CSqliteDataBase<int>;

}  // namespace sqlitelib
