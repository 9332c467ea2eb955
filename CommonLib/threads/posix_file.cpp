/*
 * Wraps a file descriptor and remembers the offset its transfers have reached, so that a failed
 * transfer can be repeated from the right place. Most static openers differ only in flags and
 * failure text and end in open_file; OpenSync and FromDescriptor build the object themselves.
 * Reads and writes loop until the count is done, the file ends or an error cannot be retried. A
 * position_ of -1 means that the offset is unknown, which rules out the retries that need a seek.
 * Asynchronous reads use a reader made on first use and fall back to a seek and a plain read.
 */
#include "CommonLib/threads/posix_file.h"

#include <fcntl.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/async_task_to_async_io_task_adapter.h"
#include "CommonLib/files/posix_async_file_reader.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/stack_trace.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/logging/workload_monitor.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

constexpr mode_t kDefaultMode = 0666;
constexpr const char* kCreateFailure = "POSIX: Failed to create or open file [%1].";
constexpr const char* kReadWriteFailure = "POSIX: Failed to open file [%1] for read/write access.";
constexpr const char* kReadFailure = "POSIX: Failed to open file [%1].";
constexpr int kWriteRetryPauseMs = 300;

// A mode of 0 stands for no preference, so a file without permission bits cannot be requested
// here. The umask still applies when the file is created: 0666 under a umask of 022 gives 0644.
mode_t mode_or_default(mode_t mode) {
    return mode == 0 ? kDefaultMode : mode;
}

void check_access(const util::str_t& path) {
    CCommonLibCtx::Instance()->CheckFileAccessPermissions(path);
}

// Only words the error text of seek; a value outside the three known ones is shown as its number.
std::string whence_text(int whence) {
    switch (whence) {
        case SEEK_SET:
            return "SEEK_SET";
        case SEEK_CUR:
            return "SEEK_CUR";
        case SEEK_END:
            return "SEEK_END";
        default:
            return util::to_string(whence);
    }
}

}  // namespace

// Takes ownership of `fd`. Tracking starts at 0, which is right only for a descriptor that was
// just opened and is read synchronously; an asynchronous file is never tracked, even when `track`
// is true.
posix_file_t::posix_file_t(int fd, util::str_t path, bool async, bool direct, bool no_events, bool track)
    : fd_(fd),
      path_(std::move(path)),
      position_(track && !async ? 0 : -1),
      async_reads_(async),
      direct_(direct),
      no_events_(no_events),
      track_position_(track && !async) {}

posix_file_t::~posix_file_t() {
    // The reader's requests refer to the descriptor: they end before it closes.
    async_reader_.reset();
    // -1 marks a file that close() has already handled. Descriptor 0 is left open too, and doubles
    // as the mark set after closing here.
    if (fd_ != -1 && fd_ != 0) {
        ::close(fd_);
        fd_ = 0;
    }
}

// Opens the file and, if O_DIRECT was refused, opens it again without that flag. `direct` reports
// what the returned descriptor really uses, not what was asked for, so callers must take it from
// here and not from their own flags.
int posix_file_t::open_with_direct_retry(const std::string& path, int flags, bool& direct, mode_t mode) {
    const int fd = retry_open(path.c_str(), flags, mode);
    direct = (flags & O_DIRECT) != 0;
    // EINVAL is what open gives when the file system does not support O_DIRECT. Other errors, and
    // an EINVAL without that flag, go back to the caller with errno untouched.
    if (fd >= 0 || errno != EINVAL || (flags & O_DIRECT) == 0) {
        return fd;
    }
    direct = false;
    {
        exc::errno_guard_t keep;
        logging::general_section().warning("Failed to open file %1 with O_DIRECT flag, retry without", path);
    }
    return retry_open(path.c_str(), flags & ~O_DIRECT, mode);
}

// Common path of the openers. The access check runs before open, so a check that throws leaves no
// file created or truncated. `failure` is the message pattern for a failed open, with the path as
// [%1]; `track` is false where counting from offset 0 would be wrong.
posix_file_ptr_t posix_file_t::open_file(const util::str_t& path, int flags, mode_t mode, const char* failure,
                                         bool async, bool no_events, bool track, bool check) {
    if (check) {
        check_access(path);
    }
    bool direct = false;
    const int fd = open_with_direct_retry(path.GetUtf8(), flags, direct, mode);
    if (fd < 0) {
        // Copied at once, because converting the path and building the exception may change errno.
        const int error = errno;
        throw errno_exc_t(failure, path.GetUtf8(), error);
    }
    return posix_file_ptr_t(new posix_file_t(fd, path, async, direct, no_events, track));
}

// Has no O_TRUNC, so an existing file keeps its content and is overwritten from offset 0.
posix_file_ptr_t posix_file_t::CreateOrOpen(const util::str_t& path, bool no_events, mode_t mode) {
    return open_file(path, O_CREAT | O_RDWR, mode_or_default(mode), kCreateFailure, false, no_events, true);
}

// This form and the wstring one only convert the path and forward; a change of behaviour belongs
// in the util::str_t form.
posix_file_ptr_t posix_file_t::CreateOrOpen(const std::string& path, bool no_events, mode_t mode) {
    return CreateOrOpen(util::str_t(path), no_events, mode);
}

posix_file_ptr_t posix_file_t::CreateOrOpen(const std::wstring& path, bool no_events, mode_t mode) {
    return CreateOrOpen(util::str_t(path), no_events, mode);
}

// Not tracked: with O_APPEND the kernel puts each write at the end of the file whatever the offset
// is, so a count from 0 would be wrong and a seek would not steer a retry. As a result, EIO during
// a write is raised without a retry.
posix_file_ptr_t posix_file_t::OpenForAppend(const util::str_t& path, bool no_events) {
    return open_file(path, O_APPEND | O_CREAT | O_RDWR, kDefaultMode, kCreateFailure, false, no_events,
                     false);
}

posix_file_ptr_t posix_file_t::OpenForAppend(const std::string& path, bool no_events) {
    return OpenForAppend(util::str_t(path), no_events);
}

posix_file_ptr_t posix_file_t::OpenForAppend(const std::wstring& path, bool no_events) {
    return OpenForAppend(util::str_t(path), no_events);
}

posix_file_ptr_t posix_file_t::OpenForReadWrite(const util::str_t& path, bool unused, bool async) {
    (void)unused;
    return open_file(path, O_RDWR, kDefaultMode, kReadWriteFailure, async, false, true);
}

posix_file_ptr_t posix_file_t::OpenForReadWrite(const std::string& path, bool unused, bool async) {
    return OpenForReadWrite(util::str_t(path), unused, async);
}

posix_file_ptr_t posix_file_t::OpenForReadWrite(const std::wstring& path, bool unused, bool async) {
    return OpenForReadWrite(util::str_t(path), unused, async);
}

// Without O_CREAT a missing file is an error, and existing bytes beyond those written stay.
posix_file_ptr_t posix_file_t::OpenForWrite(const std::string& path) {
    return open_file(util::str_t(path), O_WRONLY, kDefaultMode, kReadWriteFailure, false, false, true);
}

// Direct transfers usually need buffer address, size and offset aligned to the block size of the
// device. The flag may have been dropped by the retry in open_with_direct_retry, in which case the
// file works through the page cache.
posix_file_ptr_t posix_file_t::OpenDirect(const util::str_t& path, bool async) {
    return open_file(path, O_DIRECT | O_RDWR, kDefaultMode, kReadWriteFailure, async, false, true);
}

posix_file_ptr_t posix_file_t::OpenDirect(const std::string& path, bool async) {
    return OpenDirect(util::str_t(path), async);
}

posix_file_ptr_t posix_file_t::OpenDirect(const std::wstring& path, bool async) {
    return OpenDirect(util::str_t(path), async);
}

// The mode of 0 has no effect, since open looks at it only when it may create a file.
posix_file_ptr_t posix_file_t::OpenForRead(const util::str_t& path, bool unused, bool async) {
    (void)unused;
    return open_file(path, O_RDONLY, 0, kReadFailure, async, false, true);
}

posix_file_ptr_t posix_file_t::OpenForRead(const std::string& path, bool unused, bool async) {
    return OpenForRead(util::str_t(path), unused, async);
}

posix_file_ptr_t posix_file_t::OpenForRead(const std::wstring& path, bool unused, bool async) {
    return OpenForRead(util::str_t(path), unused, async);
}

posix_file_ptr_t posix_file_t::OpenForReadDirect(const util::str_t& path, bool unused, bool async) {
    (void)unused;
    return open_file(path, O_RDONLY | O_DIRECT, 0, kReadFailure, async, false, true);
}

posix_file_ptr_t posix_file_t::OpenForReadDirect(const std::string& path, bool unused, bool async) {
    return OpenForReadDirect(util::str_t(path), unused, async);
}

posix_file_ptr_t posix_file_t::OpenForReadDirect(const std::wstring& path, bool unused, bool async) {
    return OpenForReadDirect(util::str_t(path), unused, async);
}

posix_file_ptr_t posix_file_t::Open(const util::str_t& path, bool read_only, bool async) {
    return read_only ? OpenForRead(path, false, async) : OpenForReadWrite(path, false, async);
}

posix_file_ptr_t posix_file_t::Open(const std::string& path, bool read_only, bool async) {
    return Open(util::str_t(path), read_only, async);
}

posix_file_ptr_t posix_file_t::Open(const std::wstring& path, bool read_only, bool async) {
    return Open(util::str_t(path), read_only, async);
}

// Goes straight to open, without the retrying helper that open_file uses. O_SYNC makes each write
// wait until the data has reached the storage. There is no O_CREAT, so the mode is not used and
// the file must exist.
posix_file_ptr_t posix_file_t::OpenSync(const util::str_t& path) {
    check_access(path);
    const int fd = system_calls().open(path.GetUtf8().c_str(), O_RDWR | O_SYNC, 0660);
    if (fd < 0) {
        const int error = errno;
        throw errno_exc_t(kReadWriteFailure, path.GetUtf8(), error);
    }
    return posix_file_ptr_t(new posix_file_t(fd, path, false, false, false, true));
}

posix_file_ptr_t posix_file_t::OpenSync(const std::string& path) {
    return OpenSync(util::str_t(path));
}

posix_file_ptr_t posix_file_t::OpenSync(const std::wstring& path) {
    return OpenSync(util::str_t(path));
}

// Shared by the sized Create and CreateDirect, which pass 0 or O_DIRECT as extra flags. Failure to
// reserve space is only logged by preallocate, so a returned file does not prove that `size` bytes
// are available.
posix_file_ptr_t posix_file_t::create_sized(const util::str_t& path, int flags, uint64_t size,
                                            bool truncate) {
    const posix_file_ptr_t file = open_file(path, flags | O_CREAT | O_RDWR | (truncate ? O_TRUNC : 0),
                                            kDefaultMode, kCreateFailure, false, false, true);
    if (size != 0) {
        file->preallocate(size);
    }
    file->set_pos(0);
    return file;
}

posix_file_ptr_t posix_file_t::Create(const util::str_t& path, uint64_t size, bool truncate) {
    return create_sized(path, 0, size, truncate);
}

posix_file_ptr_t posix_file_t::Create(const std::string& path, uint64_t size, bool truncate) {
    return Create(util::str_t(path), size, truncate);
}

posix_file_ptr_t posix_file_t::Create(const std::wstring& path, uint64_t size, bool truncate) {
    return Create(util::str_t(path), size, truncate);
}

posix_file_ptr_t posix_file_t::CreateDirect(const util::str_t& path, uint64_t size, bool truncate) {
    return create_sized(path, O_DIRECT, size, truncate);
}

posix_file_ptr_t posix_file_t::CreateDirect(const std::string& path, uint64_t size, bool truncate) {
    return CreateDirect(util::str_t(path), size, truncate);
}

posix_file_ptr_t posix_file_t::CreateDirect(const std::wstring& path, uint64_t size, bool truncate) {
    return CreateDirect(util::str_t(path), size, truncate);
}

// Unlike the sized form, this one reserves no space and never truncates.
posix_file_ptr_t posix_file_t::CreateDirect(const util::str_t& path, bool no_events) {
    return open_file(path, O_DIRECT | O_CREAT | O_RDWR, kDefaultMode, kCreateFailure, false, no_events, true);
}

posix_file_ptr_t posix_file_t::CreateDirect(const std::string& path, bool no_events) {
    return CreateDirect(util::str_t(path), no_events);
}

posix_file_ptr_t posix_file_t::CreateDirect(const std::wstring& path, bool no_events) {
    return CreateDirect(util::str_t(path), no_events);
}

// Translates the portable request into open flags, opens the file and reserves the initial size if
// one is given. As in create_sized, a failed reservation does not fail the call.
posix_file_ptr_t posix_file_t::CreateFile(const util::str_t& path, const file_open_params_t& params,
                                          mode_t mode) {
    int flags = 0;
    // Bit 4 asks for writing and bit 2 for reading: 6 gives O_RDWR, 4 gives O_WRONLY, and 2 or 0
    // gives O_RDONLY.
    if ((params.access & 4) != 0) {
        flags |= (params.access & 2) != 0 ? O_RDWR : O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    // 1 demands a new file and fails if the path exists; 2 creates or empties it; 4 creates it if
    // missing and keeps existing content; 16 empties a file that must exist. Other values open an
    // existing file unchanged.
    switch (params.disposition) {
        case 1:
            flags |= O_CREAT | O_EXCL;
            break;
        case 2:
            flags |= O_CREAT | O_TRUNC;
            break;
        case 4:
            flags |= O_CREAT;
            break;
        case 16:
            flags |= O_TRUNC;
            break;
        default:
            break;
    }
    const bool append = (params.flags & kFlagAppend) != 0;
    if (append) {
        flags |= O_APPEND;
    }
    if ((params.flags & kFlagSync) != 0) {
        flags |= O_SYNC;
    }
    if ((params.flags & kFlagNoFollow) != 0) {
        flags |= O_NOFOLLOW;
    }
    if ((params.flags & kFlagDirect) != 0) {
        flags |= O_DIRECT;
    }
    // Two arguments are inverted: append mode turns tracking off, as in OpenForAppend, and
    // kFlagNoAccessCheck turns the check off.
    const posix_file_ptr_t file =
        open_file(path, flags, mode_or_default(mode), kCreateFailure, (params.flags & kFlagAsyncReads) != 0,
                  (params.flags & kFlagNoEvents) != 0, !append, (params.flags & kFlagNoAccessCheck) == 0);
    if (params.initial_size != 0) {
        file->preallocate(params.initial_size);
    }
    return file;
}

posix_file_ptr_t posix_file_t::CreateFile(const std::string& path, const file_open_params_t& params,
                                          mode_t mode) {
    return CreateFile(util::str_t(path), params, mode);
}

posix_file_ptr_t posix_file_t::CreateFile(const std::wstring& path, const file_open_params_t& params,
                                          mode_t mode) {
    return CreateFile(util::str_t(path), params, mode);
}

// The object takes the descriptor over and will close it. Its current offset is not known, so
// tracking stays off for good, even after a seek, and failed transfers are not repeated from a
// remembered position. No access check is made.
posix_file_ptr_t posix_file_t::FromDescriptor(int fd, const util::str_t& path, bool async, bool no_events) {
    return posix_file_ptr_t(new posix_file_t(fd, path, async, false, no_events, false));
}

posix_file_ptr_t posix_file_t::FromDescriptor(int fd, const std::string& path, bool async, bool no_events) {
    return FromDescriptor(fd, util::str_t(path), async, no_events);
}

posix_file_ptr_t posix_file_t::FromDescriptor(int fd, const std::wstring& path, bool async, bool no_events) {
    return FromDescriptor(fd, util::str_t(path), async, no_events);
}

posix_file_ptr_t posix_file_t::SparseFileCreate(const util::str_t& path, uint64_t size) {
    (void)path;
    (void)size;
    throw exc::runtime_exc_t(
        "[unimplemented] posix_file_ptr_t posix_file_t::SparseFileCreate( const util::str_t& path, "
        "stream_size_t zeroesSize )");
}

void posix_file_t::SparseFileSetZeroData(const posix_file_ptr_t& file, uint64_t offset, uint64_t length) {
    (void)file;
    (void)offset;
    (void)length;
    throw exc::runtime_exc_t(
        "[unimplemented] void posix_file_t::SparseFileSetZeroData( posix_file_ptr_t handle, stream_pos_t "
        "offset, stream_size_t length )");
}

// Best effort: a std::exception raised inside the try block is logged and goes no further, so
// callers cannot tell from the return whether space was reserved.
void posix_file_t::preallocate(uint64_t size) {
    const std::string path = get_path();
    const std::string size_text = util::format_thousands(size);
    try {
        logging::trace_fail_t trace(
            logging::general_section(),
            format_message("Preallocating [%2] bytes for the file [%1].", path, size_text));
        // Two reservation requests understood by some file systems, then a sparse extension.
        struct {
            uint64_t size;
            uint64_t flags;
        } request{size, 0x2400};
        // The chain stops at the first call that returns 0, so the file is extended with ftruncate
        // only after both requests were refused, and the throw needs all three to fail. Its errno
        // is then that of ftruncate. The extension sets the size without allocating blocks, so
        // later writes can still run out of space.
        if (system_calls().ioctl(fd_, 3005, &request) != 0 &&
            system_calls().ioctl(fd_, 3004, &request) != 0 &&
            retry_ftruncate(fd_, static_cast<off_t>(size)) != 0) {
            throw errno_exc_t("ftruncate64() has failed.", errno);
        }
        trace.close();
    } catch (const std::exception& e) {
        logging::log_exception("Unable to preallocate [%2] bytes for the file [%1].", path, size_text, e);
    }
}

// Asks the kernel each time and does not move the offset, so growth through other descriptors is
// seen as well.
uint64_t posix_file_t::get_size() const {
    struct stat record {};
    if (retry_fstat(fd_, &record) != 0) {
        const int error = errno;
        throw errno_exc_t("fstat64(%1) has failed.", get_path(), error);
    }
    return static_cast<uint64_t>(record.st_size);
}

// Always throws. After a failed write the offset is no longer relied on; forgetting it keeps later
// writes from seeking to a wrong place. On a tracked file a successful seek sets it again.
void posix_file_t::fail_write(int error) {
    position_ = -1;
    throw errno_exc_t("POSIX: Failed to write data to the file [%1].", get_path(), error);
}

// Returns only when all bytes are written; otherwise it throws, and part of the data may already
// be in the file. A short write just continues: with 10 bytes to write and 4 accepted at position
// 0, the position becomes 4 and the next call offers the other 6. The retry counters cover the
// whole call and are not reset by progress.
void posix_file_t::write(uint64_t count, const void* data) {
    const char* p = static_cast<const char*>(data);
    uint32_t eio_count = 0;
    uint32_t restart_count = 0;
    while (count > 0) {
        if (workload_counting_) {
            workload::CWorkloadMonitor::Instance().BeginFileWrite();
        }
        const ssize_t written = system_calls().write(fd_, p, static_cast<size_t>(count));
        // Saved before the monitor is called, since that may change errno; the decisions below use
        // this copy.
        const int error = errno;
        if (workload_counting_) {
            workload::CWorkloadMonitor::Instance().EndFileWrite(static_cast<uint64_t>(written));
            errno = error;
        }
        if (written > 0) {
            if (position_ != -1) {
                position_ += written;
            }
            count -= static_cast<uint64_t>(written);
            p += written;
            continue;
        }
        // A result of 0 for a non-zero count sets no useful errno, and trying again could loop
        // forever, so it is raised as an error of its own.
        if (written == 0) {
            position_ = -1;
            const std::string text = format_message("POSIX: write returned 0. File: [{}].", get_path());
            log_error_with_stack_trace(text);
            throw exc::runtime_exc_t(text);
        }
        if (error == EINTR) {
            continue;
        }
        // position_ counts only bytes reported as written, so seeking there lines the file up with
        // `p` again, and bytes left by the failed attempt are overwritten. With a limit of 3,
        // three failures are retried after a pause and the fourth is raised. The seek is tested
        // last, so it is not tried once the limit is passed.
        if (error == EIO) {
            if (position_ == -1 || ++eio_count > CAgentOptions::Instance().GetPosixFileWriteRetryCount() ||
                retry_lseek(fd_, position_, SEEK_SET) != position_) {
                fail_write(error);
            }
            synch::sleep_ms(kWriteRetryPauseMs);
            continue;
        }
        // Same scheme with its own counter and limit, but only for descriptors on NFS and without
        // a pause.
        if (error == kErrorRestartSys) {
            if (position_ == -1 ||
                ++restart_count > CAgentOptions::Instance().GetPosixFileRetryCountOnErrorRestartSys() ||
                !is_nfs_fd(fd_) || retry_lseek(fd_, position_, SEEK_SET) != position_) {
                fail_write(error);
            }
            continue;
        }
        fail_write(error);
    }
}

// Reads on until `count` bytes have arrived or the file ends, so a smaller result means the end
// was reached: asking for 100 bytes with 60 left gives 60, then a read of 0, and 60 is returned.
uint64_t posix_file_t::read(void* buffer, uint64_t count) {
    char* p = static_cast<char*>(buffer);
    uint64_t total = 0;
    uint32_t restart_count = 0;
    while (count > 0) {
        if (workload_counting_) {
            workload::CWorkloadMonitor::Instance().BeginFileRead();
        }
        const ssize_t got = system_calls().read(fd_, p, static_cast<size_t>(count));
        const int error = errno;
        if (workload_counting_) {
            workload::CWorkloadMonitor::Instance().EndFileRead(static_cast<uint64_t>(got));
            errno = error;
        }
        if (got > 0) {
            total += static_cast<uint64_t>(got);
            if (position_ != -1) {
                position_ += got;
            }
            count -= static_cast<uint64_t>(got);
            p += got;
            continue;
        }
        if (got == 0) {
            break;
        }
        if (error == EINTR) {
            continue;
        }
        // Unlike in write, EIO is not retried here. If one of these conditions fails, control
        // falls through to the error report below; the seek comes last because it moves the file
        // offset.
        if (error == kErrorRestartSys && position_ != -1 &&
            ++restart_count <= CAgentOptions::Instance().GetPosixFileRetryCountOnErrorRestartSys() &&
            is_nfs_fd(fd_) && retry_lseek(fd_, position_, SEEK_SET) == position_) {
            continue;
        }
        // The real offset is fetched for the log and also refreshes position_, so a tracked file
        // can go on being used after a failed read. Should this lseek fail, its -1 marks the
        // position as unknown. Bytes already read by this call are in the buffer, but the
        // exception does not report their number.
        const off_t offset = system_calls().lseek(fd_, 0, SEEK_CUR);
        if (track_position_) {
            position_ = offset;
        }
        {
            exc::errno_guard_t keep;
            logging::general_section().error("POSIX: Failed to read data. Offset [%1]. Required size [%2].",
                                             static_cast<int64_t>(offset), count);
        }
        throw errno_exc_t("POSIX: Failed to read data from the file [%1].", get_path(), error);
    }
    return total;
}

// Returns the new absolute offset. A failed seek stores -1 in position_, which is the mark for
// unknown, so no special case is needed before the throw.
int64_t posix_file_t::seek(int64_t distance, int whence) {
    const off_t result = retry_lseek(fd_, static_cast<off_t>(distance), whence);
    const int error = errno;
    if (track_position_) {
        position_ = result;
    }
    if (result == -1) {
        throw errno_exc_t(
            format_message("POSIX: Seek operation has failed. File: [%1]. Distance to move: [%2]. "
                           "Move method: [%3].",
                           get_path(), static_cast<uint64_t>(distance), whence_text(whence)),
            error);
    }
    return result;
}

// Growing the file adds zero bytes and shrinking it discards the tail. The offset does not move,
// so position_ stays correct, though after shrinking it may lie beyond the end.
void posix_file_t::set_size(uint64_t size) {
    if (retry_ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        throw errno_exc_t(format_message("set_size failed. File: [%1]. New size: [%2]", get_path(), size),
                          error);
    }
}

// fsync returns once the kernel has handed the file's data and metadata to the storage device; a
// plain write gives no such promise.
void posix_file_t::flush() {
    if (retry_fsync(fd_) != 0) {
        const int error = errno;
        throw errno_exc_t("POSIX: Failed to flush file buffers. File: [%1].", get_path(), error);
    }
}

void posix_file_t::close() {
    async_reader_.reset();
    // The member is cleared before the call, so that even if close fails and throws, the
    // destructor will not close the same number again; Linux frees it despite the error, and
    // another file may own it by then. A second close() passes -1 and throws with EBADF.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        throw errno_exc_t("POSIX: Failed to close file. File: [%1].", get_path(), error);
    }
}

// Reports the result through `task`, not to the caller. If the asynchronous route is off or fails
// to start, the read happens right here, and the task is called on the calling thread before this
// returns. Being noexcept, it has to catch what the task throws, or the process would end.
void posix_file_t::read_async(void* buffer, uint32_t size, uint64_t offset,
                              const boost::shared_ptr<io::IAsyncTask>& task) noexcept {
    if (async_reads_) {
        try {
            // Created on the first asynchronous read, so the limit on parallel requests is taken
            // from the options once and later changes do not reach this reader.
            if (!async_reader_) {
                async_reader_ = MakeAsyncFileReader(
                    fd_, CAgentOptions::Instance().GetMaxParallelAsyncReadRequestPerFile());
            }
            async_reader_->ReadAsync(offset, size, buffer,
                                     io::CAsyncTaskToAsyncIoTaskAdapter::Create(task, size));
            return;
        } catch (const std::exception& e) {
            logging::general_section().error_with_exception("Can't run async read. Falling back to sync read",
                                                            e);
            // The fallback is permanent for this object: later calls go directly to the
            // synchronous path.
            async_reads_ = false;
        }
    }
    uint64_t bytes = 0;
    try {
        // This path moves the shared file offset, so a sequential read or write that follows
        // continues after this block and not where it was before.
        set_pos(static_cast<int64_t>(offset));
        bytes = read(buffer, size);
    } catch (const std::exception& e) {
        try {
            task->OnError(e);
        } catch (const std::exception& failure) {
            logging::general_section().error_exception(failure);
        }
        return;
    }
    // Kept apart from the read's try block so that an exception from OnComplete is only logged and
    // does not lead to OnError for a task already told of its success. `bytes` is below `size`
    // when the file ended early.
    try {
        task->OnComplete(bytes);
    } catch (const std::exception& failure) {
        logging::general_section().error_exception(failure);
    }
}

// Data goes from `source` into this file. Both offsets are given explicitly, and position_ is not
// updated.
void posix_file_t::CloneRangeFrom(uint64_t target_offset, const posix_file_t& source, uint64_t source_offset,
                                  uint64_t length) {
    util::clone_file_range(fd_, target_offset, source.get_fd(), source_offset, length);
}

}  // namespace posix
