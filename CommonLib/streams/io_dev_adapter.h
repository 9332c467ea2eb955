// Adapters that lift an object offering only one half of a device (io::IReadOnlyDev or
// io::IWriteOnlyDev) into a full io::io_dev_t, so that a binary stream can be built over it:
//
//   boost::shared_ptr<io::io_dev_t> dev = io::io_dev_write_adapter_t<>::create(&sink);
//   io::binary_stream_tt stream(dev);
//   io::write_exact(stream, &length, sizeof length);
//
// The adapter does not own the wrapped object, which must outlive it. The missing half throws
// exc::runtime_exc_t "Method [write] not implemented for io::io_dev_read_adapter_t." /
// "Method [read] not implemented for io::io_dev_write_adapter_t."; exceptions of the wrapped
// object pass through unchanged. Not closeable; no lock.
#pragma once

#include <cstdint>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace io {

namespace detail {
[[noreturn]] void throw_adapter_method_missing(const char* method, const char* adapter);
}  // namespace detail

template <typename R = IReadOnlyDev>
class io_dev_read_adapter_t : public virtual io_dev_t {
public:
    // A new adapter over `wrapped` (not owned), made in one allocation with its count.
    static boost::shared_ptr<io_dev_t> create(R* wrapped) {
        return boost::make_shared<io_dev_read_adapter_t>(wrapped);
    }

    explicit io_dev_read_adapter_t(R* wrapped) : wrapped_(wrapped) {}
    ~io_dev_read_adapter_t() override = default;

    uint64_t read(void* buffer, uint64_t size) override { return wrapped_->read(buffer, size); }
    uint64_t write(const void*, uint64_t) override {
        detail::throw_adapter_method_missing("write", "io::io_dev_read_adapter_t");
    }

private:
    R* wrapped_;
};

template <typename W = IWriteOnlyDev>
class io_dev_write_adapter_t : public virtual io_dev_t {
public:
    // A new adapter over `wrapped` (not owned), made in one allocation with its count.
    static boost::shared_ptr<io_dev_t> create(W* wrapped) {
        return boost::make_shared<io_dev_write_adapter_t>(wrapped);
    }

    explicit io_dev_write_adapter_t(W* wrapped) : wrapped_(wrapped) {}
    ~io_dev_write_adapter_t() override = default;

    uint64_t read(void*, uint64_t) override {
        detail::throw_adapter_method_missing("read", "io::io_dev_write_adapter_t");
    }
    uint64_t write(const void* buffer, uint64_t size) override { return wrapped_->write(buffer, size); }

private:
    W* wrapped_;
};

}  // namespace io
