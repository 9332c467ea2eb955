#include "network/endpoint_connect.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <set>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/perf/perf_log.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/thread.h"
#include "network/name_resolution.h"
#include "network/socket_connect_helper.h"
#include "network/socket_perf_events.h"

namespace io {
namespace net {

namespace {

std::mutex g_sleep_mutex;
connect_retry_sleep_t g_sleep;  // guarded by g_sleep_mutex; empty: the default

void default_sleep(uint32_t seconds) {
    synch::sleep_ms(static_cast<int32_t>(std::min<uint64_t>(uint64_t(seconds) * 1000, INT32_MAX)));
}

connect_retry_sleep_t current_sleep() {
    const std::lock_guard<std::mutex> lock(g_sleep_mutex);
    return g_sleep ? g_sleep : connect_retry_sleep_t(default_sleep);
}

struct retry_options_t {
    uint32_t attempts;
    uint32_t interval_sec;
};

retry_options_t read_retry_options() {
    const CAgentOptions& options = CAgentOptions::Instance();
    const uint32_t count = options.GetSocketConnectionRetryCount();
    return {count == 0 ? 1u : count, options.GetSocketConnectionRetryIntervalSec()};
}

void wait_before_retry(const connect_retry_sleep_t& sleep, uint32_t interval_sec) {
    logging::general_section().warning("Connect: retry initiated, waiting for [%1] sec...", interval_sec);
    if (interval_sec > 0) {
        sleep(interval_sec);
    }
}

// "system:111".
std::string error_code_text(const boost::system::error_code& error) {
    return std::string(error.category().name()) + ":" + std::to_string(error.value());
}

std::vector<SAddrInfo> resolve(const CNetworkEndpoint& endpoint, const ip_availability_cache_ptr_t& cache) {
    std::vector<SAddrInfo> addresses = GetAddrInfoFromName(
        endpoint.GetHost().c_str(), static_cast<uint16_t>(endpoint.GetPort()), SOCK_STREAM, IPPROTO_TCP);
    if (cache) {
        cache->SortByAvailability(addresses);
    }
    return addresses;
}

// The address to dial: the IPv4 form of an IPv4 or IPv4-mapped address, else the address.
sockaddr_storage target_address(const SAddrInfo& info) {
    return IsIPv4OrMapped(info) ? ToIPv4SockAddr(info) : info.address;
}

boost::asio::ip::tcp protocol_for(const SAddrInfo& info) {
    return IsIPv4OrMapped(info) ? boost::asio::ip::tcp::v4() : boost::asio::ip::tcp::v6();
}

void log_pre_connect(int descriptor, const std::string& text) {
    if (perf::IsEventEnabled(PERFSOCK_PRECONNECT)) {
        perf::LogEvent(PERFSOCK_PRECONNECT, perf::CPerfEventArg(int32_t(descriptor)),
                       perf::CPerfEventArg(text));
    }
}

void log_post_connect(int descriptor) {
    perf::LogEvent(PERFSOCK_POSTCONNECT, int32_t(descriptor));
}

void log_connect_failure(int descriptor, const std::string& message) {
    if (perf::IsEventEnabled(PERFSOCK_CONNECTFAILURE)) {
        perf::LogEvent(PERFSOCK_CONNECTFAILURE, perf::CPerfEventArg(int32_t(descriptor)),
                       perf::CPerfEventArg(message));
    }
}

// ---- The concurrent strategy ----------------------------------------------------------------

struct candidate_t {
    CNetworkEndpoint endpoint;  // as written in the list
    SAddrInfo address;          // as resolved
};

struct slot_t {
    tcp_socket_ptr_t socket;                     // empty when opening failed
    boost::shared_ptr<exc::exc_base_t> failure;  // written by the slot's own thread only
    bool cut = false;                            // shut down by the winner; guarded by the mutex
};

struct run_state_t {
    io_context_ptr_t context;
    std::vector<candidate_t> candidates;
    std::vector<slot_t> slots;
    retry_options_t retry{1, 0};
    connect_retry_sleep_t sleep;
    ip_availability_cache_ptr_t cache;
    std::atomic<bool> connected{false};
    boost::mutex mutex;

    // Shuts every open socket but `keep`'s down and marks it cut, so that a thread still waiting
    // in its connect (or about to start one) ends at once. The sockets stay open until every
    // thread has ended: closing one here could hand its number to another file while a losing
    // thread still polls it. Called with the mutex held.
    void cut_all_but(size_t keep) {
        for (size_t j = 0; j < slots.size(); ++j) {
            slot_t& other = slots[j];
            if (j == keep || !other.socket || other.cut) {
                continue;
            }
            // A socket that is not connected yet fails with ENOTCONN, which changes nothing: its
            // shutdown state still ends a connect started on it later at once.
            ::shutdown(other.socket->native_handle(), SHUT_RDWR);
            other.cut = true;
        }
    }

    bool is_cut(size_t i) {
        const boost::lock_guard<boost::mutex> lock(mutex);
        return slots[i].cut;
    }
};

// A socket opened for the candidate's family, or the open's error.
tcp_socket_ptr_t open_socket(const io_context_ptr_t& context, const SAddrInfo& address,
                             boost::system::error_code& error) {
    auto socket = boost::make_shared<boost::asio::ip::tcp::socket>(*context);
    socket->open(protocol_for(address), error);
    return error ? tcp_socket_ptr_t() : socket;
}

// A socket whose connect failed cannot connect again (the kernel answers ECONNABORTED), so each
// later attempt of a candidate gets a new one. It replaces the old one under the mutex, so that
// the winner cuts the socket that is in use; false when the candidate was cut meanwhile or the
// new socket does not open (that failure recorded).
bool renew_socket(run_state_t& state, size_t i) {
    slot_t& slot = state.slots[i];
    boost::system::error_code error;
    tcp_socket_ptr_t fresh = open_socket(state.context, state.candidates[i].address, error);
    if (!fresh) {
        slot.failure = exc::clone_exception(exc::runtime_exc_t(format_message(
            "Cannot create boost socket. Error: %1 (%2)", error_code_text(error), error.message())));
        return false;
    }
    tcp_socket_ptr_t used;
    {
        const boost::lock_guard<boost::mutex> lock(state.mutex);
        if (slot.cut) {
            return false;
        }
        used.swap(slot.socket);
        slot.socket = fresh;
    }
    return true;
}

void run_candidate(run_state_t& state, size_t i) {
    const candidate_t& candidate = state.candidates[i];
    slot_t& slot = state.slots[i];
    for (uint32_t attempt = 0; attempt < state.retry.attempts && !state.connected.load(); ++attempt) {
        if (attempt > 0) {
            wait_before_retry(state.sleep, state.retry.interval_sec);
            if (state.connected.load() || !slot.socket || !renew_socket(state, i)) {
                return;
            }
        }
        if (!slot.socket) {
            return;
        }
        try {
            const sockaddr_storage target = target_address(candidate.address);
            const std::string text = SockAddrToEndpointString(target);
            const int descriptor = slot.socket->native_handle();
            logging::general_section().verbose("Trying to connect to the endpoint [%1]", text);
            log_pre_connect(descriptor, text);
            const boost::system::error_code error = ConnectWithTimeout(
                slot.socket, reinterpret_cast<const sockaddr*>(&target), GetSockAddrLength(target));
            // A cut attempt ends as the winner made it end; it says nothing of the address.
            if (state.is_cut(i)) {
                return;
            }
            if (error) {
                if (state.cache) {
                    state.cache->MarkUnavailable(candidate.address);
                }
                log_connect_failure(descriptor, error.message());
                throw exc::runtime_exc_t("Cannot connect to [%1]. Error: %2 (%3)", text,
                                         error_code_text(error), error.message());
            }
            if (state.cache) {
                state.cache->MarkAvailable(candidate.address);
            }
            log_post_connect(descriptor);
            slot.failure.reset();
            state.connected.store(true);
            const boost::lock_guard<boost::mutex> lock(state.mutex);
            if (!slot.cut) {
                state.cut_all_but(i);
            }
            return;
        } catch (const std::exception& e) {
            slot.failure = exc::clone_exception(e);
        }
    }
}

}  // namespace

void SetConnectRetrySleep(connect_retry_sleep_t sleep) {
    const std::lock_guard<std::mutex> lock(g_sleep_mutex);
    g_sleep = std::move(sleep);
}

tcp_socket_ptr_t ConnectEndpoint(const io_context_ptr_t& context, const CNetworkEndpoint& endpoint,
                                 const ip_availability_cache_ptr_t& cache) {
    const std::vector<SAddrInfo> addresses = resolve(endpoint, cache);
    const retry_options_t retry = read_retry_options();
    const connect_retry_sleep_t sleep = current_sleep();
    logging::log_section_t& log = logging::general_section();
    boost::system::error_code last_error = boost::asio::error::host_not_found;
    tcp_socket_ptr_t socket;
    for (const SAddrInfo& address : addresses) {
        for (uint32_t attempt = 0; attempt < retry.attempts; ++attempt) {
            socket = boost::make_shared<boost::asio::ip::tcp::socket>(*context);
            const sockaddr_storage target = target_address(address);
            const std::string text = SockAddrToEndpointString(target);
            log.verbose("Trying to connect to the endpoint [%1]", text);
            boost::system::error_code error;
            socket->open(protocol_for(address), error);
            if (error) {
                log.warning("Cannot create boost socket for endpoint '%1'. Error: %2 (%3)", text,
                            error_code_text(error), error.message());
            } else {
                const int descriptor = socket->native_handle();
                log_pre_connect(descriptor, text);
                error = ConnectWithTimeout(socket, reinterpret_cast<const sockaddr*>(&target),
                                           GetSockAddrLength(target));
                if (!error) {
                    if (cache) {
                        cache->MarkAvailable(address);
                    }
                    log_post_connect(descriptor);
                    return socket;
                }
                last_error = error;
                if (cache) {
                    cache->MarkUnavailable(address);
                }
                log.verbose_at(1, format_message("Connection status: %1 ( %2 ).", error_code_text(error),
                                                 error.message()));
                log_connect_failure(descriptor, error.message());
            }
            if (attempt + 1 < retry.attempts) {
                wait_before_retry(sleep, retry.interval_sec);
            }
        }
    }
    throw exc::runtime_exc_t("Failed to connect to the endpoint [%1:%2]. %3", endpoint.GetHost(),
                             endpoint.GetPort(), last_error.message());
}

tcp_socket_ptr_t ConnectEndpoint(const io_context_ptr_t& context, const CNetworkEndpoint& endpoint) {
    return ConnectEndpoint(context, endpoint, ip_availability_cache_ptr_t());
}

tcp_socket_ptr_t SequentialConnect(const io_context_ptr_t& context,
                                   const std::vector<CNetworkEndpoint>& endpoints, CNetworkEndpoint& reached,
                                   const ip_availability_cache_ptr_t& cache) {
    boost::shared_ptr<exc::exc_base_t> failure;
    for (const CNetworkEndpoint& endpoint : endpoints) {
        try {
            tcp_socket_ptr_t socket = ConnectEndpoint(context, endpoint, cache);
            reached = endpoint;
            return socket;
        } catch (const std::exception& e) {
            failure = exc::clone_exception(e);
        }
    }
    if (failure) {
        failure->raise();
    }
    throw exc::runtime_exc_t("Failed to connect to endpoints [%1].", EndpointsToString(endpoints));
}

tcp_socket_ptr_t ConcurrentConnect(const io_context_ptr_t& context,
                                   const std::vector<CNetworkEndpoint>& endpoints, CNetworkEndpoint& reached,
                                   const ip_availability_cache_ptr_t& cache) {
    run_state_t state;
    state.context = context;
    state.cache = cache;
    {
        std::set<std::string> seen;
        for (const CNetworkEndpoint& endpoint : endpoints) {
            for (const SAddrInfo& address : resolve(endpoint, cache)) {
                if (seen.insert(SockAddrToString(target_address(address))).second) {
                    state.candidates.push_back({endpoint, address});
                }
            }
        }
    }

    state.slots.resize(state.candidates.size());
    for (size_t i = 0; i < state.candidates.size(); ++i) {
        boost::system::error_code error;
        tcp_socket_ptr_t socket = open_socket(context, state.candidates[i].address, error);
        if (!socket) {
            state.slots[i].failure = boost::make_shared<exc::runtime_exc_t>(format_message(
                "Cannot create boost socket. Error: %1 (%2)", error_code_text(error), error.message()));
        } else {
            state.slots[i].socket = socket;
        }
    }
    state.retry = read_retry_options();
    state.sleep = current_sleep();
    state.connected.store(false);

    {
        std::vector<boost::shared_ptr<synch::thread_t>> threads;
        try {
            for (size_t i = 0; i < state.candidates.size(); ++i) {
                threads.push_back(
                    boost::make_shared<synch::thread_t>([&state, i](void*) { run_candidate(state, i); },
                                                        nullptr, "Connect " + std::to_string(i)));
            }
        } catch (const std::exception&) {
            // The started threads must end before the state they borrow goes away.
            state.connected.store(true);
            {
                const boost::lock_guard<boost::mutex> lock(state.mutex);
                state.cut_all_but(state.slots.size());
            }
            threads.clear();
            throw;
        }
        threads.clear();  // joins every thread
    }

    for (size_t i = 0; i < state.slots.size(); ++i) {
        const slot_t& slot = state.slots[i];
        if (slot.socket && !slot.failure && !slot.cut && slot.socket->is_open()) {
            reached = state.candidates[i].endpoint;
            return slot.socket;
        }
    }
    const boost::shared_ptr<exc::exc_base_t>* first = nullptr;
    for (size_t i = 0; i < state.slots.size(); ++i) {
        const slot_t& slot = state.slots[i];
        if (slot.failure) {
            logging::general_section().verbose_at(
                1, format_message("Connection [%1] status: %2.", state.candidates[i].endpoint.ToString(),
                                  slot.failure->first_line()));
            if (first == nullptr) {
                first = &slot.failure;
            }
        }
    }
    if (first != nullptr) {
        (*first)->raise();
    }
    throw exc::runtime_exc_t("Failed to connect to endpoints [%1].", EndpointsToString(endpoints));
}

tcp_socket_ptr_t Connect(const io_context_ptr_t& context, const std::vector<CNetworkEndpoint>& endpoints,
                         CNetworkEndpoint& reached, uint8_t options,
                         const ip_availability_cache_ptr_t& cache) {
    if ((options & kConcurrentConnect) != 0 && endpoints.size() >= 2) {
        return ConcurrentConnect(context, endpoints, reached, cache);
    }
    return SequentialConnect(context, endpoints, reached, cache);
}

tcp_socket_ptr_t Connect(const io_context_ptr_t& context, const std::vector<CNetworkEndpoint>& endpoints,
                         CNetworkEndpoint& reached) {
    return Connect(context, endpoints, reached, 0, ip_availability_cache_ptr_t());
}

}  // namespace net
}  // namespace io
