#include "CommonLib/files/async_task_to_async_io_task_adapter.h"

#include <utility>

#include <boost/make_shared.hpp>

namespace io {

CAsyncTaskToAsyncIoTaskAdapter::CAsyncTaskToAsyncIoTaskAdapter(boost::shared_ptr<IAsyncTask> task,
                                                               uint64_t size)
    : task_(std::move(task)), size_(size) {}

boost::shared_ptr<CAsyncTaskToAsyncIoTaskAdapter> CAsyncTaskToAsyncIoTaskAdapter::Create(
    boost::shared_ptr<IAsyncTask> task, uint64_t size) {
    return boost::make_shared<CAsyncTaskToAsyncIoTaskAdapter>(std::move(task), size);
}

void CAsyncTaskToAsyncIoTaskAdapter::OnComplete() {
    task_->OnComplete(size_);
}

void CAsyncTaskToAsyncIoTaskAdapter::OnError(const std::exception& error) {
    task_->OnError(error);
}

}  // namespace io
