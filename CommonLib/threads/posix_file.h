// posix::posix_file_t: the file object of the common library, a descriptor opened through the
// retried system calls (CommonLib/files/retried_calls.h) with its path kept for messages, a
// tracked position, bounded retries of failed reads and writes, optional O_DIRECT (dropped
// where the file system refuses it) and optional preallocation. Made only by the static
// factories and handed out as posix_file_ptr_t; the last holder's release closes the descriptor:
//
//   posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(path);
//   const uint64_t n = file->read(buffer, sizeof buffer);
//
// Every factory (unless told otherwise) first hands the path to the common-library context's
// file-access check (CCommonLibCtx::CheckFileAccessPermissions), whose refusal passes through.
// Failed system calls throw posix::errno_exc_t whose second line names the file; the object
// stays usable unless it was closed.
//
// No lock: reads, writes and seeks of one object are not protected against concurrent use.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/files/async_file_reader.h"
#include "CommonLib/streams/async_task.h"
#include "CommonLib/text/str_t.h"
#include "CommonLib/threads/io_file.h"

namespace posix {

class posix_file_t;
using posix_file_ptr_t = boost::shared_ptr<posix_file_t>;

// How posix_file_t::CreateFile opens a file.
struct file_open_params_t {
    // 1 create new (O_CREAT | O_EXCL), 2 create always (O_CREAT | O_TRUNC), 4 open always
    // (O_CREAT), 16 truncate existing (O_TRUNC); any other value opens an existing file (8).
    uint32_t disposition = 8;
    // Bit 1 (2) read, bit 2 (4) write: both give O_RDWR, write alone O_WRONLY, else O_RDONLY.
    uint32_t access = 2;
    // Not used on this platform.
    uint32_t share = 1;
    // Bit 0 asynchronous reads, bit 1 no performance events, bit 3 O_DIRECT (dropped on EINVAL),
    // bit 10 O_APPEND (no position tracking), bit 11 O_SYNC, bit 12 O_NOFOLLOW, bit 13 no
    // file-access check.
    uint32_t flags = 0;
    // Bytes to preallocate after opening; 0 for none.
    uint64_t initial_size = 0;
};

class posix_file_t : public IIoFile {
public:
    enum : uint32_t {
        kFlagAsyncReads = 1u << 0,
        kFlagNoEvents = 1u << 1,
        kFlagDirect = 1u << 3,
        kFlagAppend = 1u << 10,
        kFlagSync = 1u << 11,
        kFlagNoFollow = 1u << 12,
        kFlagNoAccessCheck = 1u << 13,
    };

    // Each factory has a util::str_t, a UTF-8 std::string and a std::wstring form (OpenForWrite
    // only the UTF-8 one). `unused` flags have no effect on this platform; `no_events` turns off
    // the performance events of the file; `async` lets read_async use the native asynchronous
    // reader (and turns position tracking off).

    // O_CREAT | O_RDWR with `mode` (0666 when 0, before the umask), no truncation; position 0.
    // Failure: "POSIX: Failed to create or open file [%1].".
    static posix_file_ptr_t CreateOrOpen(const util::str_t& path, bool no_events = false, mode_t mode = 0);
    static posix_file_ptr_t CreateOrOpen(const std::string& path, bool no_events = false, mode_t mode = 0);
    static posix_file_ptr_t CreateOrOpen(const std::wstring& path, bool no_events = false, mode_t mode = 0);
    // O_APPEND | O_CREAT | O_RDWR, 0666; the position is not tracked, so EIO and errno 512 are
    // never retried. Failure: "POSIX: Failed to create or open file [%1].".
    static posix_file_ptr_t OpenForAppend(const util::str_t& path, bool no_events = false);
    static posix_file_ptr_t OpenForAppend(const std::string& path, bool no_events = false);
    static posix_file_ptr_t OpenForAppend(const std::wstring& path, bool no_events = false);
    // O_RDWR of an existing file. Failure: "POSIX: Failed to open file [%1] for read/write access.".
    static posix_file_ptr_t OpenForReadWrite(const util::str_t& path, bool unused = false,
                                             bool async = false);
    static posix_file_ptr_t OpenForReadWrite(const std::string& path, bool unused = false,
                                             bool async = false);
    static posix_file_ptr_t OpenForReadWrite(const std::wstring& path, bool unused = false,
                                             bool async = false);
    // O_WRONLY of an existing file. Failure: "POSIX: Failed to open file [%1] for read/write access.".
    static posix_file_ptr_t OpenForWrite(const std::string& path);
    // O_DIRECT | O_RDWR of an existing file; O_DIRECT is dropped (one warning, is_direct() false)
    // where the file system refuses it. Failure: "POSIX: Failed to open file [%1] for read/write
    // access.".
    static posix_file_ptr_t OpenDirect(const util::str_t& path, bool async = false);
    static posix_file_ptr_t OpenDirect(const std::string& path, bool async = false);
    static posix_file_ptr_t OpenDirect(const std::wstring& path, bool async = false);
    // O_RDONLY. Failure: "POSIX: Failed to open file [%1]." (ENOENT for a missing file).
    static posix_file_ptr_t OpenForRead(const util::str_t& path, bool unused = false, bool async = false);
    static posix_file_ptr_t OpenForRead(const std::string& path, bool unused = false, bool async = false);
    static posix_file_ptr_t OpenForRead(const std::wstring& path, bool unused = false, bool async = false);
    // O_RDONLY | O_DIRECT (dropped where refused). Failure: "POSIX: Failed to open file [%1].".
    static posix_file_ptr_t OpenForReadDirect(const util::str_t& path, bool unused = false,
                                              bool async = false);
    static posix_file_ptr_t OpenForReadDirect(const std::string& path, bool unused = false,
                                              bool async = false);
    static posix_file_ptr_t OpenForReadDirect(const std::wstring& path, bool unused = false,
                                              bool async = false);
    // OpenForRead when `read_only`, else OpenForReadWrite.
    static posix_file_ptr_t Open(const util::str_t& path, bool read_only, bool async = false);
    static posix_file_ptr_t Open(const std::string& path, bool read_only, bool async = false);
    static posix_file_ptr_t Open(const std::wstring& path, bool read_only, bool async = false);
    // O_RDWR | O_SYNC of an existing file with a single plain open (no retry, no O_DIRECT).
    // Failure: "POSIX: Failed to open file [%1] for read/write access.".
    static posix_file_ptr_t OpenSync(const util::str_t& path);
    static posix_file_ptr_t OpenSync(const std::string& path);
    static posix_file_ptr_t OpenSync(const std::wstring& path);
    // O_CREAT | O_RDWR (plus O_TRUNC when `truncate`), 0666; preallocates `size` bytes when it
    // is not 0 (a failed preallocation is logged, the file returned), then positions at 0.
    // Failure: "POSIX: Failed to create or open file [%1].".
    static posix_file_ptr_t Create(const util::str_t& path, uint64_t size, bool truncate);
    static posix_file_ptr_t Create(const std::string& path, uint64_t size, bool truncate);
    static posix_file_ptr_t Create(const std::wstring& path, uint64_t size, bool truncate);
    // As Create, plus O_DIRECT (dropped where refused).
    static posix_file_ptr_t CreateDirect(const util::str_t& path, uint64_t size, bool truncate);
    static posix_file_ptr_t CreateDirect(const std::string& path, uint64_t size, bool truncate);
    static posix_file_ptr_t CreateDirect(const std::wstring& path, uint64_t size, bool truncate);
    // O_DIRECT | O_CREAT | O_RDWR, 0666; no preallocation, no rewind.
    static posix_file_ptr_t CreateDirect(const util::str_t& path, bool no_events);
    static posix_file_ptr_t CreateDirect(const std::string& path, bool no_events);
    static posix_file_ptr_t CreateDirect(const std::wstring& path, bool no_events);
    // Opens as `params` says with `mode` (0666 when 0), then preallocates the initial size; a
    // failed preallocation is logged ("Unable to preallocate [%2] bytes for the file [%1].") and
    // the file returned. Failure to open: "POSIX: Failed to create or open file [%1].".
    static posix_file_ptr_t CreateFile(const util::str_t& path, const file_open_params_t& params,
                                       mode_t mode = 0);
    static posix_file_ptr_t CreateFile(const std::string& path, const file_open_params_t& params,
                                       mode_t mode = 0);
    static posix_file_ptr_t CreateFile(const std::wstring& path, const file_open_params_t& params,
                                       mode_t mode = 0);
    // Adopts an open descriptor (the object closes it); no access check, no position tracking.
    static posix_file_ptr_t FromDescriptor(int fd, const util::str_t& path, bool async = false,
                                           bool no_events = false);
    static posix_file_ptr_t FromDescriptor(int fd, const std::string& path, bool async = false,
                                           bool no_events = false);
    static posix_file_ptr_t FromDescriptor(int fd, const std::wstring& path, bool async = false,
                                           bool no_events = false);

    // Not implemented on this platform: always exc::runtime_exc_t "[unimplemented] ...".
    static posix_file_ptr_t SparseFileCreate(const util::str_t& path, uint64_t size);
    static void SparseFileSetZeroData(const posix_file_ptr_t& file, uint64_t offset, uint64_t length);

    posix_file_t(const posix_file_t&) = delete;
    posix_file_t& operator=(const posix_file_t&) = delete;
    // Ends the asynchronous reader, if any (its pending requests fail), then closes the
    // descriptor unless close() did (the result is ignored).
    ~posix_file_t() override;

    std::string get_path() const override { return path_.GetUtf8Copy(); }
    const util::str_t& get_path_str() const { return path_; }
    int get_fd() const { return fd_; }
    // Whether O_DIRECT is in effect.
    bool is_direct() const { return direct_; }

    // st_size (retried fstat). Failure: "fstat64(%1) has failed.".
    uint64_t get_size() const override;
    // Writes all bytes: EINTR is repeated, EIO retried up to PosixFileWriteRetryCount times 300 ms
    // apart after seeking back to the known position, errno 512 on NFS up to
    // PosixFileRetryCountOnErrorRestartSys times. Failure: "POSIX: Failed to write data to the
    // file [%1]." with the write's errno; a write that returns 0 is logged with the stack and
    // raises exc::runtime_exc_t "POSIX: write returned 0. File: [<path>].". Either leaves the
    // position unknown.
    void write(uint64_t count, const void* data) override;
    // Reads until `count` bytes are read or the end is reached; EINTR repeated, errno 512 on NFS
    // retried as for write (EIO is not). Failure: the error line "POSIX: Failed to read data.
    // Offset [%1]. Required size [%2]." and "POSIX: Failed to read data from the file [%1].".
    uint64_t read(void* buffer, uint64_t count) override;

    // Retried lseek; the new offset. Failure: "POSIX: Seek operation has failed. File: [%1].
    // Distance to move: [%2]. Move method: [%3]." (SEEK_SET, SEEK_CUR, SEEK_END or the number).
    int64_t seek(int64_t distance, int whence);
    int64_t set_pos(int64_t offset) { return seek(offset, SEEK_SET); }
    int64_t move_pos(int64_t distance) { return seek(distance, SEEK_CUR); }
    int64_t set_pos_from_end(int64_t distance) { return seek(distance, SEEK_END); }
    int64_t get_pos() { return seek(0, SEEK_CUR); }
    // Truncates or extends; the position stays. Failure: "set_size failed. File: [%1]. New size: [%2]".
    void set_size(uint64_t size);
    // fsync. Failure: "POSIX: Failed to flush file buffers. File: [%1].".
    void flush();
    // Ends the asynchronous reader, if any (its pending requests fail with "Device async reader
    // was terminated"), stores -1 as the descriptor, then closes the old one. Failure: "POSIX: Failed to
    // close file. File: [%1].". Later operations fail with EBADF.
    void close();

    // Reads `size` bytes at `offset` and reports the outcome to `task`, never to the caller:
    // OnComplete with the byte count read, or OnError with the exception of the seek or read.
    // Reads synchronously on the calling thread, unless the file was opened for asynchronous
    // reads: then the file's native asynchronous reader (posix::MakeAsyncFileReader, made on
    // the first call with the agent option MaxParallelAsyncReadRequestPerFile) takes the
    // request and tells the task later on its own thread (OnComplete with `size`, or OnError);
    // `buffer` and `task` must stay valid until then. When the reader cannot be made or refuses
    // the request, the error "Can't run async read. Falling back to sync read" is logged with
    // the exception and this and every later request of the file are read synchronously.
    void read_async(void* buffer, uint32_t size, uint64_t offset,
                    const boost::shared_ptr<io::IAsyncTask>& task) noexcept;

    // Makes `length` bytes of this file at `target_offset` share the extent of `source` at
    // `source_offset` (util::clone_file_range: reflink file systems only; its
    // posix::errno_exc_t passes through).
    void CloneRangeFrom(uint64_t target_offset, const posix_file_t& source, uint64_t source_offset,
                        uint64_t length);

    // Log files call it for their own file, so that log writes never count as workload.
    void disable_workload_counting() { workload_counting_ = false; }

private:
    posix_file_t(int fd, util::str_t path, bool async, bool direct, bool no_events, bool track);

    // The shared part of the factories: the access check (unless `check`), the open with the
    // O_DIRECT fallback, the object. Throws errno_exc_t(failure, path) when the open fails.
    static posix_file_ptr_t open_file(const util::str_t& path, int flags, mode_t mode, const char* failure,
                                      bool async, bool no_events, bool track, bool check = true);
    // Create and CreateDirect with a size.
    static posix_file_ptr_t create_sized(const util::str_t& path, int flags, uint64_t size, bool truncate);

    // Opens with the retried open; when O_DIRECT is refused with EINVAL, warns "Failed to open
    // file %1 with O_DIRECT flag, retry without" and opens without it.
    static int open_with_direct_retry(const std::string& path, int flags, bool& direct, mode_t mode);
    void preallocate(uint64_t size);
    [[noreturn]] void fail_write(int error);

    int fd_;
    util::str_t path_;
    int64_t position_;  // -1 when unknown
    bool async_reads_;
    // Made on the first asynchronous read; kept for the life of the file.
    boost::shared_ptr<io::IAsyncFileReader> async_reader_;
    bool direct_;
    bool no_events_;  // kept for the performance events of the file
    bool workload_counting_ = true;
    bool track_position_;
};

}  // namespace posix
