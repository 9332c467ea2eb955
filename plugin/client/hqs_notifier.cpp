#include "plugin/client/hqs_notifier.h"

#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/key_pem.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/secure_zero.h"
#include "NetLib/netlib/ca_verification_parameters.h"
#include "plugin/client/hqs_client_factory.h"
#include "plugin/client/session_info.h"
#include "plugin/client/session_type.h"
#include "plugin/client/ssl_hqs_connection.h"

namespace hqs {

const char kNotificationSessionName[] = "Session";

logging::log_section_t& notifier_section() {
    static logging::log_section_t* const section = new logging::log_section_t("tpx");
    return *section;
}

boost::shared_ptr<plug_common::IHqsConnection> CHqsNotificationConnectionFactory::CreateConnection(
    const boost::shared_ptr<plug_common::CHqsServer::Parameters>& parameters,
    const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t, int32_t timeoutMs) {
    logging::trace_t trace(notifier_section(), "Connecting to HQS...");
    if (!parameters->certificate) {
        throw exc::runtime_exc_t("Certificate for HQS connection is not specified");
    }
    if (!parameters->privateKey) {
        throw exc::runtime_exc_t("Private key for HQS connection is not specified");
    }
    const auto certificate = crypto::openssl::CX509::CreateFromPem(
        std::string(parameters->certificate->begin(), parameters->certificate->end()));
    if (certificate) {
        notifier_section().message("Providing client certificate %1", certificate->GetSha1Thumbprint());
    }
    const auto key = crypto::openssl::PrivateKeyFromPem(
        std::string(parameters->privateKey->begin(), parameters->privateKey->end()), std::string());
    auto connection = boost::make_shared<plug_common::CSslHqsConnection>(*parameters, certificate, key,
                                                                         reconnect, timeoutMs);
    trace.ok();
    return connection;
}

void SetNotificationPlatformInfo() {
    plug_common::SPlatformInfo info;
    info.platformId = guid::guid_t("7329ce27-19ba-4ed2-b753-4e7fe549ee85");
    info.platformType = 7;
    plug_common::CPlatformInfoHolder::Instance().Set(info);
}

boost::shared_ptr<plug_common::CHqsServer::Parameters> MakeHqsServerParameters(
    const std::string& certificate_pem, const std::string& key_pem) {
    auto parameters = boost::make_shared<plug_common::CHqsServer::Parameters>();
    parameters->certificate =
        boost::make_shared<std::vector<unsigned char>>(certificate_pem.begin(), certificate_pem.end());
    parameters->privateKey = boost::make_shared<std::vector<unsigned char>>(key_pem.begin(), key_pem.end());
    parameters->caVerification = boost::make_shared<plug_common::CCAVerificationParameters>(
        std::vector<std::string>{}, plug_common::ProxyConfig());
    SetNotificationPlatformInfo();
    return parameters;
}

bool ProbeHqsEndpoint(const boost::shared_ptr<plug_common::CHqsServer::Parameters>& parameters,
                      const std::string& host, int port) {
    try {
        parameters->endpoint = io::net::CNetworkEndpoint(host, port);
        // Released at once: the probe session ends before the notification's own begins.
        plug_common::CreateHqsClient(boost::make_shared<CHqsNotificationConnectionFactory>(), parameters,
                                     plug_common::System, kNotificationSessionName);
        return true;
    } catch (const std::exception&) {
        notifier_section().warning("Unable to connect to [%1], port [%2]", host, port);
        return false;
    }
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

io::net::CNetworkEndpoint ChooseHqsEndpoint(const std::vector<io::net::CNetworkEndpoint>& endpoints,
                                            endpoint_cache_t& cache, const endpoint_probe_t& probe) {
    io::net::CNetworkEndpoint chosen;
    for (int pass = 1;; ++pass) {
        const std::vector<io::net::CNetworkEndpoint> cached = cache.load();
        if (cached.empty()) {
            if (!FindConnectableHqsEndpoint(endpoints, chosen, probe)) {
                throw exc::runtime_exc_t("Failed to find Kavor Hqs server connection endpoint.");
            }
            cache.store(chosen);
            return chosen;
        }
        chosen = cached.front();
        if (probe(chosen)) {
            return chosen;
        }
        cache.clear();
        if (pass == 2) {
            // Cached again by another caller between the passes: the session will tell.
            return chosen;
        }
    }
}

boost::shared_ptr<plug_common::IHqsClient> CreateHqsNotificationClient(
    const boost::shared_ptr<plug_common::CHqsServer::Parameters>& parameters, uint32_t sessionType) {
    notifier_section().message("Creating HQS client...");
    return plug_common::CreateHqsClient(boost::make_shared<CHqsNotificationConnectionFactory>(), parameters,
                                        sessionType, kNotificationSessionName);
}

CHqsNotificationClient::CHqsNotificationClient(
    boost::shared_ptr<plug_common::CHqsServer::Parameters> parameters, uint32_t sessionType)
    : parameters_(std::move(parameters)),
      sessionType_(sessionType),
      client_(CreateHqsNotificationClient(parameters_, sessionType_)) {}

CHqsNotificationClient::~CHqsNotificationClient() {
    client_.reset();
    if (parameters_->privateKey && !parameters_->privateKey->empty()) {
        util::secure_zero(parameters_->privateKey->data(), parameters_->privateKey->size());
    }
}

void CHqsNotificationClient::SendRescanRequired(const std::string& dataset) {
    logging::trace_t trace(notifier_section(), "Sending rescan required notification to HQS");
    try {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("dataset", dataset);
        client_->ExecuteCommand(
            boost::make_shared<mtl::CMTLCommand>("tpxRepository", "RescanRequired", args));
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to send rescan required notification to HQS", e);
    }
}

void CHqsNotificationClient::SendDeleteSnapshot(const std::string& dataset, const std::string& snapshot) {
    logging::trace_t trace(notifier_section(), "Sending delete snapshot notification to HQS");
    try {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("dataset", dataset);
        args->SetString("snapshot", snapshot);
        client_->ExecuteCommand(
            boost::make_shared<mtl::CMTLCommand>("tpxRepository", "DeleteSnapshot", args));
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to send delete snapshot notification to HQS", e);
    }
}

}  // namespace hqs

boost::shared_ptr<hqs::CHqsNotificationClient> CreateHqsNotifier(
    const std::vector<io::net::CNetworkEndpoint>& endpoints, const std::string& certificate_pem,
    const std::string& key_pem, hqs::endpoint_cache_t& cache, const hqs::endpoint_probe_t& probe) {
    const auto parameters = hqs::MakeHqsServerParameters(certificate_pem, key_pem);
    const hqs::endpoint_probe_t probe_endpoint =
        probe ? probe : [&parameters](const io::net::CNetworkEndpoint& endpoint) {
            return hqs::ProbeHqsEndpoint(parameters, endpoint.GetHost(), endpoint.GetPort());
        };
    parameters->endpoint = hqs::ChooseHqsEndpoint(endpoints, cache, probe_endpoint);
    return boost::make_shared<hqs::CHqsNotificationClient>(parameters, plug_common::System);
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
