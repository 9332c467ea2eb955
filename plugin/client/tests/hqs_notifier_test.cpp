#include "plugin/client/hqs_notifier.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/hqs_test_server.h"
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

TEST(HqsNotifier, ProbesWithAWholeSession) {
    test_support::hqs_test_server_t server;
    const auto parameters =
        hqs::MakeHqsServerParameters(server.client_certificate_pem(), server.client_key_pem());
    EXPECT_TRUE(hqs::ProbeHqsEndpoint(parameters, "127.0.0.1", server.endpoint().GetPort()));
    EXPECT_EQ(parameters->endpoint, server.endpoint());
    std::vector<std::string> methods;
    for (const auto& command : server.received()) {
        methods.push_back(command.method);
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"GetHqsServerInfo", "StartHqsSession", "StopHqsSession",
                                                 "CloseConnect"}));
    const int port = closed_port();
    test_support::log_capture_t capture;
    EXPECT_FALSE(hqs::ProbeHqsEndpoint(parameters, "127.0.0.1", port));
    EXPECT_NE(capture.bodies().find("tpx      | WARN|Unable to connect to [127.0.0.1], port [" +
                                    std::to_string(port) + "]\n"),
              std::string::npos)
        << capture.bodies();
}

TEST(HqsNotifier, KeepsAReachableCachedEndpointWithoutSearching) {
    memory_cache_t cache;
    cache.cached = {CNetworkEndpoint("cached", 9)};
    probe_table_t table;
    table.up = {{"cached", true}, {"a", true}};
    EXPECT_EQ(hqs::ChooseHqsEndpoint(kStored, cache, table.probe()), CNetworkEndpoint("cached", 9));
    EXPECT_EQ(table.probed, std::vector<std::string>{"cached"});
    EXPECT_EQ(cache.cached, std::vector<CNetworkEndpoint>{CNetworkEndpoint("cached", 9)});
}

TEST(HqsNotifier, ReplacesADeadCachedEndpointByTheFirstStoredOneThatAnswers) {
    memory_cache_t cache;
    cache.cached = {CNetworkEndpoint("cached", 9)};
    probe_table_t table;
    table.up = {{"b", true}, {"c", true}};
    test_support::log_capture_t capture;
    EXPECT_EQ(hqs::ChooseHqsEndpoint(kStored, cache, table.probe()), CNetworkEndpoint("b", 2));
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
    EXPECT_EQ(test_support::what_of([&] { hqs::ChooseHqsEndpoint(kStored, cache, table.probe()); }),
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

TEST(HqsNotifier, SendsBothNotificationsOverTheFirstLiveStoredEndpoint) {
    test_support::hqs_test_server_t server;
    memory_cache_t cache;
    const CNetworkEndpoint dead("127.0.0.1", closed_port());
    test_support::log_capture_t capture;
    auto notifier = CreateHqsNotifier({dead, server.endpoint()}, server.client_certificate_pem(),
                                      server.client_key_pem(), cache);
    EXPECT_EQ(cache.cached, std::vector<CNetworkEndpoint>{server.endpoint()});
    EXPECT_NE(capture.bodies().find("tpx      | Checking whether [127.0.0.1]:[" +
                                    std::to_string(dead.GetPort()) + "] is connectable\n"),
              std::string::npos);
    HqsNotifier::NotifyRescanRequired(notifier, "pool/share");
    HqsNotifier::NotifyDeleteSnapshot(notifier, "pool/share", "s1");
    notifier.reset();
    std::vector<test_support::hqs_command_t> notifications;
    for (const auto& command : server.received()) {
        if (command.class_name == "tpxRepository") {
            notifications.push_back(command);
        }
    }
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0].method, "RescanRequired");
    EXPECT_EQ(notifications[0].args->GetString("dataset"), "pool/share");
    EXPECT_EQ(notifications[1].method, "DeleteSnapshot");
    EXPECT_EQ(notifications[1].args->GetString("dataset"), "pool/share");
    EXPECT_EQ(notifications[1].args->GetString("snapshot"), "s1");
}

TEST(HqsNotifier, ALinkDroppedWhileANotificationWaitsIsAFailure) {
    test_support::hqs_test_server_t server;
    test_support::hqs_test_server_t::script_t script;
    script.on_command = [&server](const test_support::hqs_command_t& command) {
        if (command.method == "RescanRequired") {
            test_support::hqs_reply_t reply;
            reply.kind = test_support::hqs_reply_t::kDrop;
            return reply;
        }
        return server.default_reply(command);
    };
    server.set_script(script);
    memory_cache_t cache;
    const auto notifier = CreateHqsNotifier({server.endpoint()}, server.client_certificate_pem(),
                                            server.client_key_pem(), cache);
    const std::string message =
        test_support::what_of([&] { HqsNotifier::NotifyRescanRequired(notifier, "pool/share"); });
    EXPECT_NE(message.find("--tr:Failed to send rescan required notification to HQS"), std::string::npos)
        << message;
}

}  // namespace
