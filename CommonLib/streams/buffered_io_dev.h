// io::buffered_io_dev_t: a write-back cache in front of a channel device (its log text calls it
// the TCP/IP send cache). Protocol code writes many small values one after another; the cache
// collects them and passes them on in large writes, when it is full, before a read, by age on a
// later write, on an explicit flush and finally in its destructor:
//
//   auto cached = boost::make_shared<io::buffered_io_dev_t>(socket, 1048576, false);
//   cached->write(&header, sizeof header);   // only copied
//   cached->flush();                         // one write on the socket
//
// A write larger than the whole cache bypasses it when the cache is empty; a cache that fills
// sends exactly its capacity. There is no timer: bytes older than 120 s go out with the next
// write, read, flush or the destructor. close() closes the inner device but keeps cached bytes;
// the destructor then tries them and logs the failure. The binary stream over such a cache is
// io::buffered_bin_stream_tt (buffered_bin_stream.h).
//
// No lock: one thread writes, reads and flushes a buffered device at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/filetime.h"

namespace io {

// An inner device that also implements this chooses the capacity of a cache put before it.
class cache_aware_dev_t {
public:
    virtual ~cache_aware_dev_t() = default;
    // The capacity to use when `requested` bytes are asked for.
    virtual uint64_t get_cache_size(uint64_t requested) = 0;
};

// Told after every flush of a cache it subscribed to (also when nothing was written).
class flush_listener_t {
public:
    virtual ~flush_listener_t() = default;
    virtual void on_flush() = 0;
};

class buffered_io_dev_t : public io_dev_t, public closeable_dev_t {
public:
    // Reads the wall clock as a FILETIME; util::get_system_time_as_filetime unless a test gives
    // its own.
    using clock_t = std::function<void(FILETIME&)>;

    static constexpr uint64_t kDefaultCapacity = 1048576;
    static constexpr uint64_t kFlushAgeMs = 120000;

    // A cache of `capacity` bytes (or what the inner device chooses, see cache_aware_dev_t)
    // before `inner`, which must not be empty. Reads flush the cache first unless
    // `no_flush_before_read`.
    buffered_io_dev_t(boost::shared_ptr<io_dev_t> inner, uint64_t capacity, bool no_flush_before_read,
                      clock_t clock = &util::get_system_time_as_filetime);
    // The same with 1048576 bytes.
    explicit buffered_io_dev_t(boost::shared_ptr<io_dev_t> inner, bool no_flush_before_read = false,
                               clock_t clock = &util::get_system_time_as_filetime);
    buffered_io_dev_t(const buffered_io_dev_t&) = delete;
    buffered_io_dev_t& operator=(const buffered_io_dev_t&) = delete;
    // Cached bytes: the information line "TCP/IP send cache is not empty and will be cleared in
    // destructor." on "srv", then a flush whose failure is logged as the error "Failed to destroy
    // buffered io device" with the exception, never thrown. The inner device is not closed.
    ~buffered_io_dev_t() override;

    // Flushes first when asked to and bytes are cached, then the inner device's read.
    uint64_t read(void* buffer, uint64_t size) override;
    // Caches or passes on all `size` bytes and returns `size`; 0 for 0 bytes. A failing inner
    // write propagates and leaves the bytes that were cached in the cache.
    uint64_t write(const void* buffer, uint64_t size) override;
    // Closes the inner device (io::close_dev_logged: never throws); no flush.
    void close() override;

    // Passes the cached bytes on in one inner write (relying on the device to take all or
    // throw), then tells every live subscriber in order. A failing write propagates with the
    // bytes kept and the total unchanged; a subscriber's std::exception stops the notification
    // and is rethrown with the trace line "Failed to notify subscribers about flush of buffered
    // io device cache.".
    void flush();
    // Keeps a weak reference; expired ones are skipped.
    void subscribe(const boost::shared_ptr<flush_listener_t>& listener);
    // Bytes passed to the inner device since construction or the last reset.
    uint64_t get_total() const { return total_; }
    void reset_total() { total_ = 0; }
    // Whether 120 s have passed since the last flush.
    bool is_flush_due() const;

    uint64_t get_capacity() const { return capacity_; }
    uint64_t get_cached() const { return cached_; }

private:
    FILETIME now() const;
    void mark_flushed() { last_flush_ = now(); }

    const bool flush_before_read_;
    const boost::shared_ptr<io_dev_t> inner_;
    const uint64_t capacity_;
    // Left uninitialised: only bytes written into it are ever read, and a cache's pages that no
    // write reaches are then never touched (pages of a fresh mapping, or that a trim gave back,
    // cost no memory until written).
    const std::unique_ptr<char[]> cache_;
    uint64_t cached_ = 0;
    uint64_t total_ = 0;
    std::vector<boost::weak_ptr<flush_listener_t>> subscribers_;
    const clock_t clock_;
    FILETIME last_flush_;
};

}  // namespace io
