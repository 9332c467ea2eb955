// io::CNetworkReconnectOptions: whether one connection may be re-established after a failure, how
// long one attempt may take and how long the whole recovery may take. They travel between peers
// in the "reco" frame (little-endian, no padding), which the kRPC client writes and the server
// reads when a transport connection is opened:
//
//   offset 0  4  magic 0x6F636572 (the bytes "reco")
//   offset 4  4  enabled: 1 or 0 (a reader takes any value but 0 as enabled)
//   offset 8  8  single attempt interval, ms   } only when enabled
//   offset 16 8  overall reconnect timeout, ms }
//
//   auto options = boost::make_shared<io::CNetworkReconnectOptions>();
//   options->Enable(5000, 1800000);
//   options->Serialize(stream);                      // 24 bytes
//   auto peer = io::CNetworkReconnectOptions::Deserialize(stream);
//
// Thread-safety: the mutex guards the three values for IsEnabled, Enable, Disable, ToString,
// LogTo and Serialize; the two getters are plain (atomic) reads, so a change shows at the
// reader's next decision.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace io {

class CNetworkReconnectOptions {
public:
    static constexpr uint32_t kMagic = 0x6F636572;
    static constexpr uint64_t kDefaultAttemptIntervalMs = 5000;
    static constexpr uint64_t kDefaultOverallTimeoutMs = 1800000;

    // Disabled, 5000, 1800000.
    CNetworkReconnectOptions();
    CNetworkReconnectOptions(const CNetworkReconnectOptions&) = delete;
    CNetworkReconnectOptions& operator=(const CNetworkReconnectOptions&) = delete;

    bool IsEnabled();
    void Enable(uint64_t attempt_interval_ms, uint64_t overall_timeout_ms);
    // Clears enabled; the two values stay.
    void Disable();
    uint64_t GetAttemptIntervalMs() const;
    uint64_t GetOverallTimeoutMs() const;
    // "[enabled: timeout %1, interval %2]" or "[disabled]".
    std::string ToString();
    // "Reconnects: %1." ("enabled" / "disabled"); when enabled "Overall reconnect timeout [ms]:
    // %1." and "Single attempt interval [ms]: %1.".
    void LogTo(logging::log_section_t& section);
    // The frame, through io::write_exact (a short write fails with its error).
    void Serialize(io_dev_redirector_t& stream);
    // New options from a frame: a wrong magic raises exc::runtime_exc_t "Invalid reconnect
    // options."; short reads fail with io::read_exact's error. A disabled frame leaves the
    // defaults.
    static boost::shared_ptr<CNetworkReconnectOptions> Deserialize(io_dev_redirector_t& stream);
    // Serialised into memory and read back.
    static boost::shared_ptr<CNetworkReconnectOptions> Clone(
        const boost::shared_ptr<CNetworkReconnectOptions>& options);

private:
    boost::mutex mutex_;
    std::atomic<bool> enabled_{false};
    std::atomic<uint64_t> attempt_interval_ms_{kDefaultAttemptIntervalMs};
    std::atomic<uint64_t> overall_timeout_ms_{kDefaultOverallTimeoutMs};
};

}  // namespace io
