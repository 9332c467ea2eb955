// The notifier through which the repository service tells the central backup server ("Kavor
// Hqs") that a share's dataset changed: CreateHqsNotifier picks a reachable endpoint of the
// server, opens a session there with the stored client certificate (a certificate connection
// and a session of kind System) and hands back a hqs::CHqsNotificationClient;
// HqsNotifier::NotifyRescanRequired and HqsNotifier::NotifyDeleteSnapshot send the two
// notifications (class "tpxRepository") on it:
//
//   hqs::endpoint_cache_t& cache = ...;  // the service's HqsCachedEndpoint table
//   auto notifier = CreateHqsNotifier(endpoints, certificate_pem, key_pem, cache);
//   HqsNotifier::NotifyRescanRequired(notifier, "tank/share");
//   notifier.reset();                    // ends the session
//
// An endpoint is reachable when a whole probe session opens and closes there. A notification
// is reported sent only when the server answered it; every failure throws.
//
// Log lines go to the service's section "tpx". Any thread may call these; a notifier belongs to
// the call that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_section.h"
#include "network/network_endpoint.h"
#include "plugin/client/hqs_client.h"
#include "plugin/client/hqs_connection.h"
#include "plugin/config/hqs_server.h"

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

// The session name of every notification session, "Session".
extern const char kNotificationSessionName[];

// Makes one certificate connection (plug_common::CSslHqsConnection) per call from the
// parameters' PEM certificate and key. A missing buffer raises "Certificate for HQS connection
// is not specified" / "Private key for HQS connection is not specified"; an empty certificate
// text gives none, which the connection refuses; the key is read without a pass phrase.
class CHqsNotificationConnectionFactory : public plug_common::IHqsConnectionFactory {
public:
    boost::shared_ptr<plug_common::IHqsConnection> CreateConnection(
        const boost::shared_ptr<plug_common::CHqsServer::Parameters>& parameters,
        const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType,
        int32_t timeoutMs) override;
};

// Parameters with their defaults, the certificate and key PEM texts as buffers and a CA
// verification record with no extra paths, the configuration's CRL mode (1) and live time (24
// hours); sets the notification platform information.
boost::shared_ptr<plug_common::CHqsServer::Parameters> MakeHqsServerParameters(
    const std::string& certificate_pem, const std::string& key_pem);
// The process-wide platform information of the notifications: no name, platform id
// {7329ce27-19ba-4ed2-b753-4e7fe549ee85}, type 7.
void SetNotificationPlatformInfo();

// Sets the parameters' endpoint to (host, port) and opens and closes a session there (a
// certificate connection, the server information, a System session). Any failure logs the
// warning "Unable to connect to [%1], port [%2]" and gives false.
bool ProbeHqsEndpoint(const boost::shared_ptr<plug_common::CHqsServer::Parameters>& parameters,
                      const std::string& host, int port);

// Logs "Trying to find connectable host address", then for each endpoint in order "Checking
// whether [%1]:[%2] is connectable" and probes it; the first that answers is logged as "Found
// [%1]:[%2] to be connectable, returning", copied to `found` and gives true. None: the warning
// "Unable to connect to any of the addresses" and false.
bool FindConnectableHqsEndpoint(const std::vector<io::net::CNetworkEndpoint>& endpoints,
                                io::net::CNetworkEndpoint& found, const endpoint_probe_t& probe);

// The endpoint to notify, in two passes at most: the cached endpoint when it still answers;
// when it does not, the cache is cleared and, on the first pass, the search starts again; with
// an empty cache the stored `endpoints` are tried in order and the first that answers is
// cached. None answers: exc::runtime_exc_t "Failed to find Kavor Hqs server connection
// endpoint.".
io::net::CNetworkEndpoint ChooseHqsEndpoint(const std::vector<io::net::CNetworkEndpoint>& endpoints,
                                            endpoint_cache_t& cache, const endpoint_probe_t& probe);

// "Creating HQS client...", then CreateHqsClient with a notification connection factory and no
// busy waiter: a busy server fails the notification.
boost::shared_ptr<plug_common::IHqsClient> CreateHqsNotificationClient(
    const boost::shared_ptr<plug_common::CHqsServer::Parameters>& parameters, uint32_t sessionType);

// A session on the central server for the notifications; the session ends with the object.
class CHqsNotificationClient {
public:
    // Opens the session (CreateHqsNotificationClient); its failures pass unchanged.
    CHqsNotificationClient(boost::shared_ptr<plug_common::CHqsServer::Parameters> parameters,
                           uint32_t sessionType);
    // Ends the session, then wipes the key text of the parameters.
    ~CHqsNotificationClient();
    CHqsNotificationClient(const CHqsNotificationClient&) = delete;
    CHqsNotificationClient& operator=(const CHqsNotificationClient&) = delete;

    const io::net::CNetworkEndpoint& GetEndpoint() const { return parameters_->endpoint; }

    // "RescanRequired" with "dataset" / "DeleteSnapshot" with "dataset" and "snapshot", executed
    // on the session; any failure gets the trace line "Failed to send rescan required
    // notification to HQS" / "Failed to send delete snapshot notification to HQS".
    void SendRescanRequired(const std::string& dataset);
    void SendDeleteSnapshot(const std::string& dataset, const std::string& snapshot);

private:
    const boost::shared_ptr<plug_common::CHqsServer::Parameters> parameters_;
    const uint32_t sessionType_;
    boost::shared_ptr<plug_common::IHqsClient> client_;
};

}  // namespace hqs

// A notifier on the endpoint ChooseHqsEndpoint picks, with the certificate and key (PEM) of
// MakeHqsServerParameters and a session of kind System. `probe` defaults to ProbeHqsEndpoint
// with those parameters.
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
