// The notifier through which the repository service tells the central backup server ("Kavor
// Hqs") that a share's dataset changed: CreateHqsNotifier picks a reachable endpoint of the
// server and binds a hqs::CHqsNotificationClient to it; HqsNotifier::NotifyRescanRequired and
// HqsNotifier::NotifyDeleteSnapshot send the two notifications.
//
//   hqs::endpoint_cache_t& cache = ...;  // the service's HqsCachedEndpoint table
//   auto notifier = CreateHqsNotifier(endpoints, certificate_pem, key_pem, cache);
//   HqsNotifier::NotifyRescanRequired(notifier, "tank/share");
//
// Reachability is probed with a plain TCP connect. The sessions and commands of the
// backup-server client are not built yet: until they are, both notifications raise
// exc::CNotImplExc, so that no caller ever counts a notification as sent.
//
// Log lines go to the service's section "tpx". Any thread may call these; a notifier belongs to
// the call that made it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_section.h"
#include "network/network_endpoint.h"

namespace hqs {

// The log section "tpx" of the notifications.
logging::log_section_t& notifier_section();

// The one cached endpoint (the last one found reachable), kept by the caller (the service keeps
// it in its database). Calls may throw; CreateHqsNotifier lets their failures pass.
class endpoint_cache_t {
public:
    virtual ~endpoint_cache_t() = default;
    // The cached endpoints in stored order; only the first is used.
    virtual std::vector<io::net::CNetworkEndpoint> load() = 0;
    virtual void store(const io::net::CNetworkEndpoint& endpoint) = 0;
    virtual void clear() = 0;
};

// Whether a session could be opened at the endpoint; never throws.
using endpoint_probe_t = std::function<bool(const io::net::CNetworkEndpoint&)>;

// A plain TCP connect to the host (resolved, every address tried) and port within
// `timeout_ms`, closed again at once. A failure logs the warning "Unable to connect to [%1],
// port [%2]" and gives false.
bool ProbeHqsEndpoint(const std::string& host, int port, int timeout_ms = 10000);

// Logs "Trying to find connectable host address", then for each endpoint in order "Checking
// whether [%1]:[%2] is connectable" and probes it; the first that answers is logged as "Found
// [%1]:[%2] to be connectable, returning", copied to `found` and gives true. None: the warning
// "Unable to connect to any of the addresses" and false.
bool FindConnectableHqsEndpoint(const std::vector<io::net::CNetworkEndpoint>& endpoints,
                                io::net::CNetworkEndpoint& found, const endpoint_probe_t& probe);

// A client of the central server bound to one endpoint, with the client certificate and key
// it would authenticate with. The key is held only for the session; it is never logged.
class CHqsNotificationClient {
public:
    CHqsNotificationClient(io::net::CNetworkEndpoint endpoint, std::string certificate_pem,
                           std::string key_pem);
    ~CHqsNotificationClient();
    CHqsNotificationClient(const CHqsNotificationClient&) = delete;
    CHqsNotificationClient& operator=(const CHqsNotificationClient&) = delete;

    const io::net::CNetworkEndpoint& GetEndpoint() const { return endpoint_; }

    // "RescanRequired" with "dataset" / "DeleteSnapshot" with "dataset" and "snapshot". Until
    // the client's sessions exist: exc::CNotImplExc ("Method CHqsNotificationClient::...
    // is not implemented.") with the trace line "Failed to send rescan required notification
    // to HQS" / "Failed to send delete snapshot notification to HQS".
    void SendRescanRequired(const std::string& dataset);
    void SendDeleteSnapshot(const std::string& dataset, const std::string& snapshot);

private:
    const io::net::CNetworkEndpoint endpoint_;
    const std::string certificate_pem_;
    std::string key_pem_;  // wiped on destruction
};

}  // namespace hqs

// Binds a notifier to a reachable endpoint, in two passes at most: the cached endpoint when it
// still answers; when it does not, the cache is cleared and, on the first pass, the search
// starts again; with an empty cache the stored `endpoints` are tried in order and the first
// that answers is cached. None answers: exc::runtime_exc_t "Failed to find Kavor Hqs server
// connection endpoint.". `probe` defaults to ProbeHqsEndpoint.
boost::shared_ptr<hqs::CHqsNotificationClient> CreateHqsNotifier(
    const std::vector<io::net::CNetworkEndpoint>& endpoints, const std::string& certificate_pem,
    const std::string& key_pem, hqs::endpoint_cache_t& cache, const hqs::endpoint_probe_t& probe = {});

namespace HqsNotifier {

// notifier->SendRescanRequired(dataset) / SendDeleteSnapshot(dataset, snapshot).
void NotifyRescanRequired(const boost::shared_ptr<hqs::CHqsNotificationClient>& notifier,
                          const std::string& dataset);
void NotifyDeleteSnapshot(const boost::shared_ptr<hqs::CHqsNotificationClient>& notifier,
                          const std::string& dataset, const std::string& snapshot);

}  // namespace HqsNotifier
