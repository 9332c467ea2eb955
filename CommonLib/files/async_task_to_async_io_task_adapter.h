// io::CAsyncTaskToAsyncIoTaskAdapter: presents the file object's task kind (io::IAsyncTask,
// told the count of bytes read) as the task of an asynchronous file reader
// (io::disk::IAsyncIoTask, told only that the request completed). A reader completes a request
// only when all bytes arrived, so the count handed on is the requested size:
//
//   reader->ReadAsync(offset, size, buffer, io::CAsyncTaskToAsyncIoTaskAdapter::Create(task, size));
//
// Holds a shared reference to the wrapped task; no state of its own beyond the size.
#pragma once

#include <cstdint>
#include <exception>

#include <boost/shared_ptr.hpp>

#include "CommonLib/files/async_io_task.h"
#include "CommonLib/streams/async_task.h"

namespace io {

class CAsyncTaskToAsyncIoTaskAdapter : public disk::IAsyncIoTask {
public:
    CAsyncTaskToAsyncIoTaskAdapter(boost::shared_ptr<IAsyncTask> task, uint64_t size);
    // One allocation for the object and its count (boost::make_shared).
    static boost::shared_ptr<CAsyncTaskToAsyncIoTaskAdapter> Create(boost::shared_ptr<IAsyncTask> task,
                                                                    uint64_t size);

    // The wrapped task's OnComplete with the requested size.
    void OnComplete() override;
    // The wrapped task's OnError with `error` unchanged.
    void OnError(const std::exception& error) override;

private:
    boost::shared_ptr<IAsyncTask> task_;
    uint64_t size_;
};

}  // namespace io
