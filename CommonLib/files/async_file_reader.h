// io::IAsyncFileReader: reads of one open file that return at once and report their outcome
// later to a task (async_io_task.h). posix::CAsyncFileReader (posix_async_file_reader.h) is the
// implementation over the kernel's native asynchronous I/O:
//
//   boost::shared_ptr<io::IAsyncFileReader> reader = posix::MakeAsyncFileReader(fd, 32);
//   reader->ReadAsync(offset, size, buffer, task);   // task->OnComplete() or OnError(e) later
//
// Held by boost::shared_ptr; destroying a reader ends every request it still holds.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/files/async_io_task.h"

namespace io {

class IAsyncFileReader {
public:
    virtual ~IAsyncFileReader() = default;
    // Reads `size` bytes at `offset` of the file into `destination`; returns before the read
    // ends. `destination` (at least `size` bytes) and `task` must stay valid until the task is
    // called. Throws when the reader cannot take the request; the task is then never called.
    virtual void ReadAsync(uint64_t offset, uint32_t size, void* destination,
                           const boost::shared_ptr<disk::IAsyncIoTask>& task) = 0;
};

}  // namespace io
