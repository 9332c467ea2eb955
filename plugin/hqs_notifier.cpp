#include "plugin/hqs_notifier.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/secure_zero.h"

namespace hqs {
namespace {

// One non-blocking connect to one resolved address, waited for at most `timeout_ms`.
bool connect_within(const addrinfo& address, int timeout_ms) {
    const int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        return false;
    }
    bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, timeout_ms);
        } while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof(error);
        connected = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return connected;
}

}  // namespace

logging::log_section_t& notifier_section() {
    static logging::log_section_t* const section = new logging::log_section_t("tpx");
    return *section;
}

bool ProbeHqsEndpoint(const std::string& host, int port, int timeout_ms) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    bool connected = false;
    if (port >= 0 && port <= 65535 &&
        ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) == 0) {
        for (const addrinfo* address = addresses; address != nullptr && !connected;
             address = address->ai_next) {
            connected = connect_within(*address, timeout_ms);
        }
        ::freeaddrinfo(addresses);
    }
    if (!connected) {
        notifier_section().warning("Unable to connect to [%1], port [%2]", host, port);
    }
    return connected;
}

bool FindConnectableHqsEndpoint(const std::vector<io::net::CNetworkEndpoint>& endpoints,
                                io::net::CNetworkEndpoint& found, const endpoint_probe_t& probe) {
    notifier_section().message("Trying to find connectable host address");
    for (const io::net::CNetworkEndpoint& endpoint : endpoints) {
        notifier_section().message("Checking whether [%1]:[%2] is connectable", endpoint.GetHost(),
                                   endpoint.GetPort());
        if (probe(endpoint)) {
            notifier_section().message("Found [%1]:[%2] to be connectable, returning", endpoint.GetHost(),
                                       endpoint.GetPort());
            found = endpoint;
            return true;
        }
    }
    notifier_section().warning("Unable to connect to any of the addresses");
    return false;
}

CHqsNotificationClient::CHqsNotificationClient(io::net::CNetworkEndpoint endpoint,
                                               std::string certificate_pem, std::string key_pem)
    : endpoint_(std::move(endpoint)),
      certificate_pem_(std::move(certificate_pem)),
      key_pem_(std::move(key_pem)) {}

CHqsNotificationClient::~CHqsNotificationClient() {
    util::secure_zero(&key_pem_[0], key_pem_.size());
}

void CHqsNotificationClient::SendRescanRequired(const std::string& dataset) {
    logging::trace_t trace(notifier_section(), "Sending rescan required notification to HQS");
    try {
        (void)dataset;
        throw exc::CNotImplExc("CHqsNotificationClient", "SendRescanRequired");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to send rescan required notification to HQS", e);
    }
}

void CHqsNotificationClient::SendDeleteSnapshot(const std::string& dataset, const std::string& snapshot) {
    logging::trace_t trace(notifier_section(), "Sending delete snapshot notification to HQS");
    try {
        (void)dataset;
        (void)snapshot;
        throw exc::CNotImplExc("CHqsNotificationClient", "SendDeleteSnapshot");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to send delete snapshot notification to HQS", e);
    }
}

}  // namespace hqs

boost::shared_ptr<hqs::CHqsNotificationClient> CreateHqsNotifier(
    const std::vector<io::net::CNetworkEndpoint>& endpoints, const std::string& certificate_pem,
    const std::string& key_pem, hqs::endpoint_cache_t& cache, const hqs::endpoint_probe_t& probe) {
    const hqs::endpoint_probe_t probe_endpoint =
        probe ? probe : [](const io::net::CNetworkEndpoint& endpoint) {
            return hqs::ProbeHqsEndpoint(endpoint.GetHost(), endpoint.GetPort());
        };
    io::net::CNetworkEndpoint chosen;
    for (int pass = 1;; ++pass) {
        const std::vector<io::net::CNetworkEndpoint> cached = cache.load();
        if (cached.empty()) {
            if (!hqs::FindConnectableHqsEndpoint(endpoints, chosen, probe_endpoint)) {
                throw exc::runtime_exc_t("Failed to find Kavor Hqs server connection endpoint.");
            }
            cache.store(chosen);
            break;
        }
        chosen = cached.front();
        if (probe_endpoint(chosen)) {
            break;
        }
        cache.clear();
        if (pass == 2) {
            // Cached again by another caller between the passes: the session will tell.
            break;
        }
    }
    return boost::make_shared<hqs::CHqsNotificationClient>(chosen, certificate_pem, key_pem);
}

namespace HqsNotifier {

void NotifyRescanRequired(const boost::shared_ptr<hqs::CHqsNotificationClient>& notifier,
                          const std::string& dataset) {
    notifier->SendRescanRequired(dataset);
}

void NotifyDeleteSnapshot(const boost::shared_ptr<hqs::CHqsNotificationClient>& notifier,
                          const std::string& dataset, const std::string& snapshot) {
    notifier->SendDeleteSnapshot(dataset, snapshot);
}

}  // namespace HqsNotifier
