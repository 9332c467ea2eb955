#include "network/network_reconnect_options.h"

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/mem_stream.h"

namespace io {

namespace {

template <typename T>
void put_le(unsigned char* at, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    }
}

template <typename T>
T read_le(io_dev_redirector_t& stream) {
    unsigned char bytes[sizeof(T)];
    read_exact(stream, bytes, sizeof bytes);
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<T>(bytes[i]) << (8 * i);
    }
    return value;
}

}  // namespace

CNetworkReconnectOptions::CNetworkReconnectOptions() = default;

bool CNetworkReconnectOptions::IsEnabled() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return enabled_;
}

void CNetworkReconnectOptions::Enable(uint64_t attempt_interval_ms, uint64_t overall_timeout_ms) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    enabled_ = true;
    attempt_interval_ms_ = attempt_interval_ms;
    overall_timeout_ms_ = overall_timeout_ms;
}

void CNetworkReconnectOptions::Disable() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    enabled_ = false;
}

uint64_t CNetworkReconnectOptions::GetAttemptIntervalMs() const {
    return attempt_interval_ms_.load(std::memory_order_relaxed);
}

uint64_t CNetworkReconnectOptions::GetOverallTimeoutMs() const {
    return overall_timeout_ms_.load(std::memory_order_relaxed);
}

std::string CNetworkReconnectOptions::ToString() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!enabled_) {
        return "[disabled]";
    }
    return format_positional("[enabled: timeout %1, interval %2]", std::to_string(overall_timeout_ms_.load()),
                             std::to_string(attempt_interval_ms_.load()));
}

void CNetworkReconnectOptions::LogTo(logging::log_section_t& section) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    section.message("Reconnects: %1.", enabled_ ? "enabled" : "disabled");
    if (enabled_) {
        section.message("Overall reconnect timeout [ms]: %1.", std::to_string(overall_timeout_ms_.load()));
        section.message("Single attempt interval [ms]: %1.", std::to_string(attempt_interval_ms_.load()));
    }
}

void CNetworkReconnectOptions::Serialize(io_dev_redirector_t& stream) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    unsigned char frame[24];
    put_le<uint32_t>(frame, kMagic);
    put_le<uint32_t>(frame + 4, enabled_ ? 1 : 0);
    uint64_t size = 8;
    if (enabled_) {
        put_le<uint64_t>(frame + 8, attempt_interval_ms_);
        put_le<uint64_t>(frame + 16, overall_timeout_ms_);
        size = 24;
    }
    write_exact(stream, frame, size);
}

boost::shared_ptr<CNetworkReconnectOptions> CNetworkReconnectOptions::Deserialize(
    io_dev_redirector_t& stream) {
    auto options = boost::make_shared<CNetworkReconnectOptions>();
    if (read_le<uint32_t>(stream) != kMagic) {
        throw exc::runtime_exc_t("Invalid reconnect options.");
    }
    if (read_le<uint32_t>(stream) == 0) {
        return options;
    }
    const uint64_t interval = read_le<uint64_t>(stream);
    const uint64_t timeout = read_le<uint64_t>(stream);
    options->Enable(interval, timeout);
    return options;
}

boost::shared_ptr<CNetworkReconnectOptions> CNetworkReconnectOptions::Clone(
    const boost::shared_ptr<CNetworkReconnectOptions>& options) {
    mem_stream_tt<cnt::array_t<char>> out;
    options->Serialize(out);
    mem_stream_tt<cnt::array_t<char>> in(out.get_buffer());
    return Deserialize(in);
}

}  // namespace io
