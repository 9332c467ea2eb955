// io::io_dev_redirector_t: a byte device that forwards every read and write to the device
// it holds. Every binary stream is one; value encoders take a reference to it and never see
// the device beneath.
//
//   io::io_dev_redirector_t stream(dev);
//   io::write_exact(stream, &value, sizeof value);   // exact_transfer.h
#pragma once

#include <cstdint>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace io {

class io_dev_redirector_t : public io_dev_t {
public:
    // Keeps a shared reference to `dev`, which must not be empty.
    explicit io_dev_redirector_t(boost::shared_ptr<io_dev_t> dev) : dev_(std::move(dev)) {}
    ~io_dev_redirector_t() override = default;

    // The device's read / write with the same arguments; its count unchanged.
    uint64_t read(void* buffer, uint64_t size) override { return dev_->read(buffer, size); }
    uint64_t write(const void* buffer, uint64_t size) override { return dev_->write(buffer, size); }

    boost::shared_ptr<io_dev_t> get_dev() const { return dev_; }

private:
    boost::shared_ptr<io_dev_t> dev_;
};

}  // namespace io
