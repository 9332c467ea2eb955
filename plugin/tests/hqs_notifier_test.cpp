#include "plugin/hqs_notifier.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/what_of.h"

namespace {

using io::net::CNetworkEndpoint;

// A port on which nothing listens: one the kernel handed out and that was closed again.
int closed_port() {
    test_support::loopback_listener_t listener;
    return listener.port();
}

class memory_cache_t : public hqs::endpoint_cache_t {
public:
    std::vector<CNetworkEndpoint> load() override { return cached; }
    void store(const CNetworkEndpoint& endpoint) override { cached.push_back(endpoint); }
    void clear() override { cached.clear(); }
    std::vector<CNetworkEndpoint> cached;
};

// Answers for the hosts marked up, and records every probe.
struct probe_table_t {
    std::map<std::string, bool> up;
    std::vector<std::string> probed;
    hqs::endpoint_probe_t probe() {
        return [this](const CNetworkEndpoint& endpoint) {
            probed.push_back(endpoint.GetHost());
            return up[endpoint.GetHost()];
        };
    }
};

const std::vector<CNetworkEndpoint> kStored = {CNetworkEndpoint("a", 1), CNetworkEndpoint("b", 2),
                                               CNetworkEndpoint("c", 3)};

TEST(HqsNotifier, ProbesWithAPlainTcpConnect) {
    test_support::loopback_listener_t listener;
    EXPECT_TRUE(hqs::ProbeHqsEndpoint("127.0.0.1", listener.port()));
    const int port = closed_port();
    test_support::log_capture_t capture;
    EXPECT_FALSE(hqs::ProbeHqsEndpoint("127.0.0.1", port));
    EXPECT_EQ(capture.bodies(),
              "tpx      | WARN|Unable to connect to [127.0.0.1], port [" + std::to_string(port) + "]\n");
    EXPECT_FALSE(hqs::ProbeHqsEndpoint("no-such-host.invalid", 1, 1000));
}

TEST(HqsNotifier, KeepsAReachableCachedEndpointWithoutSearching) {
    memory_cache_t cache;
    cache.cached = {CNetworkEndpoint("cached", 9)};
    probe_table_t table;
    table.up = {{"cached", true}, {"a", true}};
    const auto notifier = CreateHqsNotifier(kStored, "cert", "key", cache, table.probe());
    EXPECT_EQ(notifier->GetEndpoint(), CNetworkEndpoint("cached", 9));
    EXPECT_EQ(table.probed, std::vector<std::string>{"cached"});
    EXPECT_EQ(cache.cached, std::vector<CNetworkEndpoint>{CNetworkEndpoint("cached", 9)});
}

TEST(HqsNotifier, ReplacesADeadCachedEndpointByTheFirstStoredOneThatAnswers) {
    memory_cache_t cache;
    cache.cached = {CNetworkEndpoint("cached", 9)};
    probe_table_t table;
    table.up = {{"b", true}, {"c", true}};
    test_support::log_capture_t capture;
    const auto notifier = CreateHqsNotifier(kStored, "cert", "key", cache, table.probe());
    EXPECT_EQ(notifier->GetEndpoint(), CNetworkEndpoint("b", 2));
    EXPECT_EQ(table.probed, (std::vector<std::string>{"cached", "a", "b"}));
    EXPECT_EQ(cache.cached, std::vector<CNetworkEndpoint>{CNetworkEndpoint("b", 2)});
    EXPECT_EQ(capture.bodies(),
              "tpx      | Trying to find connectable host address\n"
              "tpx      | Checking whether [a]:[1] is connectable\n"
              "tpx      | Checking whether [b]:[2] is connectable\n"
              "tpx      | Found [b]:[2] to be connectable, returning\n");
}

TEST(HqsNotifier, FailsWhenNoEndpointAnswers) {
    memory_cache_t cache;
    probe_table_t table;
    test_support::log_capture_t capture;
    EXPECT_EQ(test_support::what_of([&] { CreateHqsNotifier(kStored, "cert", "key", cache, table.probe()); }),
              "Failed to find Kavor Hqs server connection endpoint.");
    EXPECT_EQ(table.probed, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(cache.cached.empty());
    EXPECT_NE(capture.bodies().find("tpx      | WARN|Unable to connect to any of the addresses\n"),
              std::string::npos);

    // The real probe on a closed loopback port.
    EXPECT_EQ(test_support::what_of([&] {
                  CreateHqsNotifier({CNetworkEndpoint("127.0.0.1", closed_port())}, "cert", "key", cache);
              }),
              "Failed to find Kavor Hqs server connection endpoint.");
}

TEST(HqsNotifier, NotificationsAreNeverReportedAsSentUntilTheClientExists) {
    test_support::loopback_listener_t listener;
    memory_cache_t cache;
    const auto notifier =
        CreateHqsNotifier({CNetworkEndpoint("127.0.0.1", listener.port())}, "cert", "key", cache);
    EXPECT_EQ(cache.cached.size(), 1u);
    EXPECT_EQ(test_support::what_of([&] { HqsNotifier::NotifyRescanRequired(notifier, "pool/share"); }),
              "Method CHqsNotificationClient::SendRescanRequired is not implemented.\n"
              "--tr:Failed to send rescan required notification to HQS");
    EXPECT_EQ(test_support::what_of([&] { HqsNotifier::NotifyDeleteSnapshot(notifier, "pool/share", "s1"); }),
              "Method CHqsNotificationClient::SendDeleteSnapshot is not implemented.\n"
              "--tr:Failed to send delete snapshot notification to HQS");
}

}  // namespace
