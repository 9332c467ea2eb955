// io::IAsyncTask: the completion task of an asynchronous read of a file
// (posix::posix_file_t::read_async). Exactly one of its operations is called once per request,
// on the thread that learns the outcome (the caller's own thread on the synchronous path):
//
//   class done_t : public io::IAsyncTask {
//       void OnComplete(uint64_t bytes) override { ... }
//       void OnError(const std::exception& e) override { ... }
//   };
//
// Held by boost::shared_ptr; the task and the read buffer must stay valid until it is called.
#pragma once

#include <cstdint>
#include <exception>

namespace io {

class IAsyncTask {
public:
    virtual ~IAsyncTask() = default;
    // The read finished with `bytes` bytes in the buffer.
    virtual void OnComplete(uint64_t bytes) = 0;
    // The read failed with `error`.
    virtual void OnError(const std::exception& error) = 0;
};

}  // namespace io
