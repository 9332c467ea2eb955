#include "network/network_trottling_ctx.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/thread/lock_guard.hpp>

#include "CommonLib/text/process_basics.h"

namespace io {

namespace {

constexpr uint32_t kWindowMs = 4000;

// A non-negative double as an unsigned integer of type T, the largest value when it does not fit.
template <typename T>
T saturating(double value) {
    if (!(value > 0)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

}  // namespace

throttling_clock_t throttling_clock_t::real() {
    return {util::get_tick_count, synch::sleep_ms};
}

// ---- SStats ---------------------------------------------------------------------------------

CNetworkTrottlingCtx::SStats::SStats(const throttling_clock_t& clock)
    : clock_(clock), last_query_time_(clock.tick()) {}

void CNetworkTrottlingCtx::SStats::Add(uint32_t total_ms, uint32_t io_ms, uint64_t bytes) {
    const boost::lock_guard<boost::mutex> lock(guard_);
    total_time_ms_ += total_ms;
    io_time_ms_ += io_ms;
    bytes_ += bytes;
}

CNetworkTrottlingCtx::SStats::taken_t CNetworkTrottlingCtx::SStats::Take() {
    const boost::lock_guard<boost::mutex> lock(guard_);
    taken_t taken;
    taken.total_ms = total_time_ms_;
    taken.io_ms = io_time_ms_;
    taken.bytes = bytes_;
    total_time_ms_ = 0;
    io_time_ms_ = 0;
    bytes_ = 0;
    const uint32_t now = clock_.tick();
    taken.elapsed_ms = now - last_query_time_;
    last_query_time_ = now;
    return taken;
}

void CNetworkTrottlingCtx::SStats::Compute(bool& throttled, double& rate_kibps) {
    const taken_t taken = Take();
    if (taken.bytes == 0) {
        throttled = false;
        rate_kibps = 0;
        return;
    }
    // A query within the same millisecond as the previous one counts as one millisecond.
    const double elapsed = std::max<uint32_t>(taken.elapsed_ms, 1);
    rate_kibps = static_cast<double>(taken.bytes) * 1000.0 / (elapsed * 1024.0);
    throttled = taken.total_ms * 0.75 > taken.io_ms;
}

// ---- SLimiter -------------------------------------------------------------------------------

CNetworkTrottlingCtx::SLimiter::SLimiter(const throttling_clock_t& clock)
    : clock_(clock), window_start_(clock.tick()) {}

double CNetworkTrottlingCtx::SLimiter::GetRate() const {
    const boost::lock_guard<boost::mutex> lock(rate_guard_);
    return rate_.load();
}

void CNetworkTrottlingCtx::SLimiter::SetRate(double rate_kibps) {
    const boost::lock_guard<boost::mutex> lock(rate_guard_);
    rate_.store(rate_kibps);
    RestartWindow();
}

void CNetworkTrottlingCtx::SLimiter::RestartWindow() {
    restart_tick_.store(clock_.tick());
    restart_pending_.store(true);
}

void CNetworkTrottlingCtx::SLimiter::apply_restart() {
    if (restart_pending_.exchange(false)) {
        window_start_ = restart_tick_.load();
        window_bytes_ = 0;
    }
}

uint64_t CNetworkTrottlingCtx::SLimiter::cap(uint64_t size) const {
    const double rate = rate_.load();
    if (!(rate > 0)) {
        return size;
    }
    // Half a second's bytes, and at least one so that a very low rate still makes progress.
    const uint64_t half_second = std::max<uint64_t>(saturating<uint64_t>(rate * 1024) / 2, 1);
    return std::min(size, half_second);
}

uint64_t CNetworkTrottlingCtx::SLimiter::LimitChunk(uint64_t size) {
    const boost::lock_guard<boost::mutex> lock(chunk_guard_);
    return cap(size);
}

void CNetworkTrottlingCtx::SLimiter::Consume(uint64_t count) {
    const boost::lock_guard<boost::mutex> lock(chunk_guard_);
    apply_restart();
    if (!(rate_.load() > 0)) {
        return;
    }
    const uint32_t now = clock_.tick();
    window_bytes_ += count;
    const uint32_t elapsed = now - window_start_;
    const double rate = GetRate();
    if (!(rate > 0)) {
        return;
    }
    const uint32_t expected = saturating<uint32_t>(std::floor(window_bytes_ / 1024 * 1000.0 / rate));
    if (elapsed < expected) {
        const uint32_t ahead = expected - elapsed;
        clock_.sleep(static_cast<int32_t>(std::min<uint32_t>(ahead, std::numeric_limits<int32_t>::max())));
    }
    if (expected > kWindowMs) {
        window_start_ = clock_.tick();
        window_bytes_ = 0;
    }
}

// ---- COpTimer -------------------------------------------------------------------------------

CNetworkTrottlingCtx::COpTimer::COpTimer(SStats& stats, uint64_t bytes, const throttling_clock_t& clock)
    : stats_(stats), clock_(clock), bytes_(bytes), created_(clock.tick()) {}

CNetworkTrottlingCtx::COpTimer::~COpTimer() {
    if (done_) {
        stats_.Add(clock_.tick() - created_, io_done_ - created_, bytes_);
    }
}

void CNetworkTrottlingCtx::COpTimer::MarkIoDone() {
    io_done_ = clock_.tick();
    done_ = true;
}

// ---- The context ----------------------------------------------------------------------------

CNetworkTrottlingCtx::CNetworkTrottlingCtx() : CNetworkTrottlingCtx(throttling_clock_t::real()) {}

CNetworkTrottlingCtx::CNetworkTrottlingCtx(throttling_clock_t clock)
    : clock_(std::move(clock)),
      read_stats_(clock_),
      write_stats_(clock_),
      secondary_read_stats_(clock_),
      secondary_write_stats_(clock_),
      read_limit_(clock_),
      write_limit_(clock_),
      secondary_read_limit_(clock_),
      secondary_write_limit_(clock_) {}

uint64_t CNetworkTrottlingCtx::transfer(IIoOp& operation, uint64_t size, SLimiter& limiter, SStats& stats) {
    uint64_t remaining = size;
    uint64_t result = 0;
    while (remaining > 0) {
        const uint64_t chunk = limiter.LimitChunk(remaining);
        COpTimer timer(stats, chunk, clock_);
        remaining -= chunk;
        result += operation.Do(chunk);
        timer.MarkIoDone();
        limiter.Consume(chunk);
    }
    return result;
}

uint64_t CNetworkTrottlingCtx::Read(const boost::shared_ptr<io_dev_t>& device, void* buffer, uint64_t size) {
    CIoOp<char> operation(device, static_cast<char*>(buffer), &IReadOnlyDev::read);
    return transfer(operation, size, read_limit_, read_stats_);
}

uint64_t CNetworkTrottlingCtx::Write(const boost::shared_ptr<io_dev_t>& device, const void* buffer,
                                     uint64_t size) {
    CIoOp<const char> operation(device, static_cast<const char*>(buffer), &IWriteOnlyDev::write);
    return transfer(operation, size, write_limit_, write_stats_);
}

uint64_t CNetworkTrottlingCtx::ReadSecondary(const boost::shared_ptr<io_dev_t>& device, void* buffer,
                                             uint64_t size) {
    CIoOp<char> operation(device, static_cast<char*>(buffer), &IReadOnlyDev::read);
    return transfer(operation, size, secondary_read_limit_, secondary_read_stats_);
}

uint64_t CNetworkTrottlingCtx::WriteSecondary(const boost::shared_ptr<io_dev_t>& device, const void* buffer,
                                              uint64_t size) {
    CIoOp<const char> operation(device, static_cast<const char*>(buffer), &IWriteOnlyDev::write);
    return transfer(operation, size, secondary_write_limit_, secondary_write_stats_);
}

void CNetworkTrottlingCtx::SetReadLimit(double rate_kibps) {
    read_limit_.SetRate(rate_kibps);
}

void CNetworkTrottlingCtx::SetWriteLimit(double rate_kibps) {
    write_limit_.SetRate(rate_kibps);
}

void CNetworkTrottlingCtx::SetSecondaryReadLimit(double rate_kibps) {
    secondary_read_limit_.SetRate(rate_kibps);
}

void CNetworkTrottlingCtx::SetSecondaryWriteLimit(double rate_kibps) {
    secondary_write_limit_.SetRate(rate_kibps);
}

double CNetworkTrottlingCtx::GetWriteLimit() const {
    return write_limit_.GetRate();
}

uint64_t CNetworkTrottlingCtx::LimitReadChunk(uint64_t size) {
    return read_limit_.LimitChunk(size);
}

bool CNetworkTrottlingCtx::IsSecondaryLimited() const {
    return secondary_write_limit_.IsEnabled() || secondary_read_limit_.IsEnabled();
}

void CNetworkTrottlingCtx::GetStatistics(bool& read_throttled, bool& write_throttled, double& read_kibps,
                                         double& write_kibps) {
    read_stats_.Compute(read_throttled, read_kibps);
    write_stats_.Compute(write_throttled, write_kibps);
}

void CNetworkTrottlingCtx::GetSecondaryStatistics(bool& read_throttled, bool& write_throttled,
                                                  double& read_kibps, double& write_kibps) {
    secondary_read_stats_.Compute(read_throttled, read_kibps);
    secondary_write_stats_.Compute(write_throttled, write_kibps);
}

}  // namespace io
