// util::zip_writer_t: writes a gzip file through zlib's gzip file layer, with the system's
// failure texts. Log rotation copies a closed log file into it 1 MiB at a time:
//
//   auto zip = boost::make_shared<util::zip_writer_t>(fd, path, 9);   // owns fd from now on
//   zip->Write(chunk.data(), static_cast<int>(chunk.size()));
//   zip->Close();   // raises when the archive could not be completed
//
// The archive is complete only after Close() succeeded: zlib buffers compressed data, so a
// full disk or a broken descriptor may show only when the trailer is written. An owner that
// relies on the archive (and removes the original) calls Close() and treats its exception as
// a failed archive. The destructor closes a writer that was not closed, but can only log a
// failure.
//
// Failures, each raised with the line named:
//   constructor (descriptor)  posix::errno_exc_t from gzdopen, trace line
//                             "Failed to create zip writer from file descriptor: %1"
//   constructor (path)        posix::errno_exc_t from gzopen, message line
//                             "Failed to open GZ archive [%1]. Errno: %2"
//   Write                     message line "Cannot add data to the GZ archive [%1]." after
//                             posix::errno_exc_t (a system error) or exc::runtime_exc_t with
//                             zlib's error text (any other failed write)
//   Close                     message line "Cannot close GZ archive [%1]." after
//                             posix::errno_exc_t (a system error) or exc::runtime_exc_t
//                             "Error code: %1" (zlib's result)
//
// Not copyable; one thread uses a writer at a time. Users hold it by shared pointer.
#pragma once

#include <string>

#include <zlib.h>

namespace util {

// Raises posix::errno_exc_t from errno when the stream's error (gzerror) is Z_ERRNO; does
// nothing otherwise.
void check_gz_error(gzFile file);

class zip_writer_t {
public:
    // A gzip stream on the open descriptor `fd` (gzdopen, mode "wb" and the level in decimal);
    // `name` is shown in the failure texts. From success on the writer owns the descriptor;
    // when the constructor fails the descriptor stays the caller's.
    zip_writer_t(int fd, const std::string& name, int level);
    // Creates or truncates the file at `path` (gzopen, same mode); the path is the name.
    zip_writer_t(const std::string& path, int level);
    // Closes the stream when Close() was not called: a failure becomes the two error lines
    // "Cannot close GZ archive [%1]." and "Error code: %1" on the general log section.
    // Never throws.
    ~zip_writer_t();

    zip_writer_t(const zip_writer_t&) = delete;
    zip_writer_t& operator=(const zip_writer_t&) = delete;

    // Compresses and writes `size` bytes. A size of 0 writes nothing and is no error; any
    // other write that zlib does not take raises (see the file comment), and so does a
    // write after Close() ("The GZ archive is already closed.").
    void Write(const char* data, int size);
    // Writes the gzip trailer and closes the file (and the descriptor). Raises when zlib
    // reports any error; the stream is released either way, and a second call does nothing.
    void Close();

    const std::string& name() const { return name_; }

private:
    std::string name_;
    gzFile file_ = nullptr;
};

}  // namespace util
