// io::disk::IAsyncIoTask: the completion task of one request of an asynchronous file reader
// (io::IAsyncFileReader, async_file_reader.h). Exactly one of its operations is called once per
// request, on the reader's dispatching thread:
//
//   class done_t : public io::disk::IAsyncIoTask {
//       void OnComplete() override { ... }                        // all bytes are in the buffer
//       void OnError(const std::exception& e) override { ... }
//   };
//
// Held by boost::shared_ptr; the task and the destination memory must stay valid until it is
// called. A task runs under its reader's lock: it may hand the same reader new requests, but must
// not wait for work that needs that reader from another thread.
#pragma once

#include <exception>

namespace io {
namespace disk {

class IAsyncIoTask {
public:
    virtual ~IAsyncIoTask() = default;
    // The request read all the bytes it asked for.
    virtual void OnComplete() = 0;
    // The request failed with `error`.
    virtual void OnError(const std::exception& error) = 0;
};

}  // namespace disk
}  // namespace io
