// io::TPipeIoDev: a byte device whose reads come from one posix::CPipe and whose writes go to
// another. A child process gives its caller one duplex device (reads from the child's standard
// output, writes to its standard input) and one read-only device on its standard error:
//
//   auto dev = boost::make_shared<io::TPipeIoDev<boost::shared_ptr<posix::CPipe>>>(out_pipe, in_pipe);
//   io::write_block(*dev, "Ping\n", 5);
//   std::string line;
//   io::read_line(*dev, line);
//
// Either pipe may be absent; the device then refuses that direction. Closing it closes both
// pipes; destroying it only lets go of them (a pipe closes its descriptors with its last
// owner). One thread reads and one writes at a time, as the pipes allow.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/pipe.h"

namespace io {

// P holds a pipe (boost::shared_ptr<posix::CPipe> in the system).
template <typename P>
class TPipeIoDev : public io_dev_t, public closeable_dev_t {
public:
    TPipeIoDev(P read_pipe, P write_pipe)
        : read_pipe_(std::move(read_pipe)), write_pipe_(std::move(write_pipe)) {}
    ~TPipeIoDev() override = default;

    // posix::CPipe::Read on the read pipe: the whole size unless the stream ends or the pipe
    // is interrupted. Without a read pipe: exc::runtime_exc_t "No pipe read endpoint
    // provided.". Every exception gets the trace line "Failed to read from pipe. Data size:
    // [%1].".
    uint64_t read(void* buffer, uint64_t size) override {
        try {
            if (!read_pipe_) {
                throw exc::runtime_exc_t("No pipe read endpoint provided.");
            }
            return static_cast<uint64_t>(read_pipe_->Read(buffer, range_cast<int64_t>(size)));
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to read from pipe. Data size: [%1].", util::to_string(size), e);
        }
    }

    // posix::CPipe::Write on the write pipe. Without one: "No pipe write endpoint provided.";
    // every exception gets the trace line "Failed to write into pipe. Data size: [%1].".
    uint64_t write(const void* buffer, uint64_t size) override {
        try {
            if (!write_pipe_) {
                throw exc::runtime_exc_t("No pipe write endpoint provided.");
            }
            return static_cast<uint64_t>(write_pipe_->Write(buffer, range_cast<int64_t>(size)));
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to write into pipe. Data size: [%1].", util::to_string(size), e);
        }
    }

    // posix::CPipe::Close on the read pipe, then on the write pipe (each when present).
    void close() override {
        if (read_pipe_) {
            read_pipe_->Close();
        }
        if (write_pipe_) {
            write_pipe_->Close();
        }
    }

    const P& get_read_pipe() const { return read_pipe_; }
    const P& get_write_pipe() const { return write_pipe_; }

private:
    P read_pipe_;
    P write_pipe_;
};

}  // namespace io
