// io::CNetworkTrottlingCtx (spelled so): a bandwidth limiter and traffic meter shared by many
// connections. For each of two channels, the primary and a secondary one, it holds a read and a
// write limit in KiB per second and read and write statistics; throttled devices
// (throttled_io_dev.h) pass their traffic through the primary channel:
//
//   auto context = boost::make_shared<io::CNetworkTrottlingCtx>();
//   context->SetWriteLimit(100);                          // 100 KiB/s
//   context->Write(device, data, size);                   // chunks of 51200 bytes, sleeping between
//   context->GetStatistics(read_throttled, write_throttled, read_kibps, write_kibps);
//
// A transfer is cut into chunks of at most half a second's worth of bytes at the rate (at least
// one byte, so that any positive rate makes progress); after each chunk the direction sleeps as
// long as it is ahead of its rate, within accounting windows of about four seconds. With no limit
// (the state after construction) a transfer is one device call and only the statistics grow. The
// wrapped device is expected to take or give every request whole or raise.
//
// Threads: any number may transfer through one context. Per direction the chunk sizing and the
// accounting with its sleep are serialised by that limiter's chunk mutex, so transfers of one
// direction queue behind a sleeping one while the other direction and the other channel go on;
// the device calls run outside every lock. The rate is an atomic value that the chunk sizing
// reads without a lock, so a limit can be set while a transfer sleeps (it takes effect for the
// next chunk). The accounting window (its start and byte count) is touched only under the chunk
// mutex: setting a rate stores it and asks for a new window, which the next chunk of that
// direction starts before it is accounted.
//
// Ticks are util::get_tick_count milliseconds (32-bit, differences right across the wrap) and
// sleeps synch::sleep_ms, unless the constructor is given other ones (tests).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/streams/io_dev.h"

namespace io {

// Where a throttling context takes its ticks and its sleeps from.
struct throttling_clock_t {
    std::function<uint32_t()> tick;         // milliseconds
    std::function<void(int32_t ms)> sleep;  // never called with 0 or less

    // util::get_tick_count and synch::sleep_ms.
    static throttling_clock_t real();
};

class CNetworkTrottlingCtx {
public:
    // One direction's traffic since the last statistics query.
    class SStats {
    public:
        explicit SStats(const throttling_clock_t& clock);
        SStats(const SStats&) = delete;
        SStats& operator=(const SStats&) = delete;

        // Adds under the guard.
        void Add(uint32_t total_ms, uint32_t io_ms, uint64_t bytes);
        struct taken_t {
            uint32_t total_ms = 0;
            uint32_t io_ms = 0;
            uint64_t bytes = 0;
            uint32_t elapsed_ms = 0;  // since the previous query
        };
        // The sums, cleared, and the time since the previous query, which is now.
        taken_t Take();
        // Take, then: no bytes gives false and 0; otherwise the KiB per second over the time since
        // the previous query (at least 1 ms) and whether more than a quarter of the chunks' time
        // went to throttling sleeps.
        void Compute(bool& throttled, double& rate_kibps);

    private:
        const throttling_clock_t& clock_;
        boost::mutex guard_;
        uint32_t last_query_time_;  // guarded by guard_
        uint32_t total_time_ms_ = 0;
        uint32_t io_time_ms_ = 0;
        uint64_t bytes_ = 0;
    };

    // One direction's limit.
    class SLimiter {
    public:
        explicit SLimiter(const throttling_clock_t& clock);
        SLimiter(const SLimiter&) = delete;
        SLimiter& operator=(const SLimiter&) = delete;

        bool IsEnabled() const { return rate_.load() > 0; }
        double GetRate() const;
        // Stores the rate (0 or less: no limit) and asks for a new window starting now.
        void SetRate(double rate_kibps);
        // Asks for a new window starting now.
        void RestartWindow();
        // min(size, half a second's bytes at the rate, at least 1) while a rate is set, else size.
        uint64_t LimitChunk(uint64_t size);
        // Accounts `count` bytes and sleeps while the window is ahead of the rate; a window that
        // reached more than 4000 ms of traffic at the rate starts anew after the sleep.
        void Consume(uint64_t count);

    private:
        uint64_t cap(uint64_t size) const;
        // A new window when one was asked for. With chunk_guard_ held.
        void apply_restart();

        const throttling_clock_t& clock_;
        boost::mutex chunk_guard_;
        mutable boost::mutex rate_guard_;
        uint32_t window_start_;      // guarded by chunk_guard_
        uint64_t window_bytes_ = 0;  // guarded by chunk_guard_
        std::atomic<double> rate_{0.0};
        std::atomic<bool> restart_pending_{false};
        std::atomic<uint32_t> restart_tick_{0};
    };

    // One request through a limiter: Do(n) moves n bytes at the cursor and advances it by n.
    class IIoOp {
    public:
        virtual ~IIoOp() = default;
        virtual uint64_t Do(uint64_t size) = 0;
    };
    // CIoOp<char> reads into a buffer, CIoOp<char const> writes from one.
    template <typename Char>
    class CIoOp : public IIoOp {
    public:
        using member_t =
            std::conditional_t<std::is_const<Char>::value, uint64_t (IWriteOnlyDev::*)(const void*, uint64_t),
                               uint64_t (IReadOnlyDev::*)(void*, uint64_t)>;
        CIoOp(const boost::shared_ptr<io_dev_t>& device, Char* cursor, member_t operation)
            : device_(device), cursor_(cursor), operation_(operation) {}
        uint64_t Do(uint64_t size) override {
            const uint64_t result = ((*device_).*operation_)(cursor_, size);
            cursor_ += size;
            return result;
        }

    private:
        const boost::shared_ptr<io_dev_t>& device_;
        Char* cursor_;
        member_t operation_;
    };

    // A scoped measurement of one chunk: when MarkIoDone was called, the destructor adds the
    // bytes, the time since construction and the device call's time to the record.
    class COpTimer {
    public:
        COpTimer(SStats& stats, uint64_t bytes, const throttling_clock_t& clock);
        ~COpTimer();
        COpTimer(const COpTimer&) = delete;
        COpTimer& operator=(const COpTimer&) = delete;
        void MarkIoDone();

    private:
        SStats& stats_;
        const throttling_clock_t& clock_;
        uint64_t bytes_;
        uint32_t created_;
        uint32_t io_done_ = 0;
        bool done_ = false;
    };

    // No limits; windows and queries start now.
    CNetworkTrottlingCtx();
    explicit CNetworkTrottlingCtx(throttling_clock_t clock);
    CNetworkTrottlingCtx(const CNetworkTrottlingCtx&) = delete;
    CNetworkTrottlingCtx& operator=(const CNetworkTrottlingCtx&) = delete;

    // The whole request through the channel's limit; the summed results of the device calls. An
    // exception of the device leaves at once, without statistics for its chunk.
    uint64_t Read(const boost::shared_ptr<io_dev_t>& device, void* buffer, uint64_t size);
    uint64_t Write(const boost::shared_ptr<io_dev_t>& device, const void* buffer, uint64_t size);
    uint64_t ReadSecondary(const boost::shared_ptr<io_dev_t>& device, void* buffer, uint64_t size);
    uint64_t WriteSecondary(const boost::shared_ptr<io_dev_t>& device, const void* buffer, uint64_t size);

    // KiB per second; 0 or less lifts the limit. Each restarts that direction's window.
    void SetReadLimit(double rate_kibps);
    void SetWriteLimit(double rate_kibps);
    void SetSecondaryReadLimit(double rate_kibps);
    void SetSecondaryWriteLimit(double rate_kibps);
    double GetWriteLimit() const;
    // The read limit's chunk for a request of `size`.
    uint64_t LimitReadChunk(uint64_t size);
    // Whether a secondary limit is set.
    bool IsSecondaryLimited() const;

    // Compute on the read, then the write record of the primary / secondary channel.
    void GetStatistics(bool& read_throttled, bool& write_throttled, double& read_kibps, double& write_kibps);
    void GetSecondaryStatistics(bool& read_throttled, bool& write_throttled, double& read_kibps,
                                double& write_kibps);

private:
    uint64_t transfer(IIoOp& operation, uint64_t size, SLimiter& limiter, SStats& stats);

    const throttling_clock_t clock_;
    SStats read_stats_;
    SStats write_stats_;
    SStats secondary_read_stats_;
    SStats secondary_write_stats_;
    SLimiter read_limit_;
    SLimiter write_limit_;
    SLimiter secondary_read_limit_;
    SLimiter secondary_write_limit_;
};

}  // namespace io
