// The proxy client against the central server's stand-in on loopback (the certificate
// connection of the notifications as its factory), and the records a caller attaches to the
// commands of a proxy session.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "mtl/mtl_command.h"
#include "plugin/client/hqs_notifier.h"
#include "plugin/client/hqs_proxy_client.h"
#include "plugin/client/session_type.h"
#include "plugin/config/plugin_manager_id.h"
#include "plugin/string_helpers.h"
#include "tests/support/hqs_test_server.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// Lets each busy retry go ahead at once.
class immediate_waiter_t : public plug_common::IHqsBusyWaiter {
public:
    void Wait(int32_t) override {}
};

class HqsProxyClientTest : public ::testing::Test {
protected:
    boost::shared_ptr<plug_common::CHqsServer::Parameters> parameters() const {
        auto p = hqs::MakeHqsServerParameters(server_.client_certificate_pem(), server_.client_key_pem());
        p->endpoint = server_.endpoint();
        p->connectionTimeoutSec = 10;
        return p;
    }
    boost::shared_ptr<plug_common::CHqsProxyClient> proxy_client(
        const boost::shared_ptr<plug_common::CPluginProxySessionKey>& key) const {
        return plug_common::CreateHqsProxyClient(boost::make_shared<hqs::CHqsNotificationConnectionFactory>(),
                                                 parameters(), waiter_, key, plug_common::System, "Session");
    }
    std::vector<test_support::hqs_command_t> received(const std::string& method) const {
        std::vector<test_support::hqs_command_t> found;
        for (const auto& command : server_.received()) {
            if (command.method == method) {
                found.push_back(command);
            }
        }
        return found;
    }

    test_support::hqs_test_server_t server_;
    boost::shared_ptr<immediate_waiter_t> waiter_ = boost::make_shared<immediate_waiter_t>();
};

TEST_F(HqsProxyClientTest, OpensAProxySessionAndMarksEveryCommand) {
    const auto key = plug_common::CPluginProxySessionKey::Create("Nightly job");
    const auto client = proxy_client(key);
    const auto starts = received("StartProxySession");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].class_name, "pluginJob");
    EXPECT_EQ(starts[0].args->GetGuid("pluginManagerId"), plug_common::GetPluginManagerId());
    EXPECT_EQ(starts[0].args->GetGuid("proxySessionKey"), key->GetKey());

    // The caller's own values are replaced, in the caller's arguments too.
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetGuid("proxySessionKey", guid::guid_t::Create());
    args->SetGuid("pluginManagerId", guid::guid_t::Create());
    client->ExecuteCommand(boost::make_shared<mtl::CMTLCommand>("pluginJob", "Report", args));
    EXPECT_EQ(args->GetGuid("proxySessionKey"), key->GetKey());
    const auto reports = received("Report");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].args->GetGuid("proxySessionKey"), key->GetKey());
    EXPECT_EQ(reports[0].args->GetGuid("pluginManagerId"), plug_common::GetPluginManagerId());

    // A clone opens a proxy session of its own with the same key.
    const auto clone = client->Clone();
    ASSERT_EQ(received("StartProxySession").size(), 2u);
    EXPECT_EQ(received("StartProxySession")[1].args->GetGuid("proxySessionKey"), key->GetKey());
    EXPECT_NE(received("StartProxySession")[1].connection, starts[0].connection);
}

TEST_F(HqsProxyClientTest, AClientWithoutAKeySendsNothing) {
    const auto inner = boost::dynamic_pointer_cast<plug_common::IHqsClientEx>(
        plug_common::CreateHqsClient(boost::make_shared<hqs::CHqsNotificationConnectionFactory>(),
                                     parameters(), plug_common::System, "Session"));
    ASSERT_TRUE(inner);
    const size_t before = server_.received().size();
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { plug_common::CHqsProxyClient(inner, waiter_, nullptr); }),
              "Unable to initiate proxy HQS client. No proxy key is given");
    EXPECT_EQ(server_.received().size(), before);
}

TEST(PluginProxySessionKey, IsTheDigestOfTheJobName) {
    using plug_common::CPluginProxySessionKey;
    EXPECT_EQ(CPluginProxySessionKey::Create("Job")->GetKey(),
              CPluginProxySessionKey::Create("Job")->GetKey());
    EXPECT_NE(CPluginProxySessionKey::Create("Job")->GetKey(),
              CPluginProxySessionKey::Create("job")->GetKey());
    EXPECT_EQ(CPluginProxySessionKey::Create("abc")->GetKey(), plug_common::CalculateStringMd5("abc"));
    auto args = mtl::CMTLCommandArgs::Create();
    plug_common::AddProxySessionKey(args, *CPluginProxySessionKey::Create("abc"));
    EXPECT_EQ(args->GetGuid("proxySessionKey"), plug_common::CalculateStringMd5("abc"));
}

TEST(ProxyCommandContexts, WriteTheirArgumentsOnlyWithAStartMessage) {
    using plug_common::ProxySessionLogContext;
    auto cache = boost::make_shared<plug_common::ProxyCommandCacheContext>(3);
    auto log = boost::make_shared<ProxySessionLogContext>();
    log->SetSuccessCmdMsg("done");
    log->SetErrorCmdMsg("failed");
    cache->SetProxySessionLogContext(log);
    auto args = mtl::CMTLCommandArgs::Create();
    plug_common::AddProxyCacheContext(args, cache);
    const auto written = args->GetMtlArgs("proxyCacheCtx");
    EXPECT_EQ(*written->GetKeys(), (std::vector<std::string>{"cachedParams", "cmdExecType"}));
    EXPECT_TRUE(written->GetStringArray("cachedParams")->empty());
    EXPECT_EQ(written->GetInt32("cmdExecType"), 3);

    auto only_start = boost::make_shared<ProxySessionLogContext>();
    only_start->SetStartCmdMsg("starting");
    auto shared = boost::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
    auto with_log = boost::make_shared<plug_common::ProxyCommandCacheContext>(shared, 1);
    with_log->SetProxySessionLogContext(only_start);
    auto second = mtl::CMTLCommandArgs::Create();
    plug_common::AddProxyCacheContext(second, with_log);
    const auto log_set = second->GetMtlArgs("proxyCacheCtx")->GetMtlArgs("proxySessionLogCtx");
    EXPECT_EQ(*log_set->GetKeys(), (std::vector<std::string>{"logSeverityOnFailure", "startCmdMsg"}));
    EXPECT_EQ(log_set->GetString("startCmdMsg"), "starting");
    EXPECT_EQ(log_set->GetString("logSeverityOnFailure"), "error");
    EXPECT_EQ(*second->GetMtlArgs("proxyCacheCtx")->GetStringArray("cachedParams"), *shared);

    plug_common::AddProxyCacheContext(second, nullptr);  // nothing happens
    EXPECT_TRUE(second->Contains("proxyCacheCtx"));

    only_start->SetLogSeverityOnFailure(static_cast<plug_common::ESessionLogSeverity>(9));
    auto untouched = mtl::CMTLCommandArgs::Create();
    EXPECT_NE(what_of([&] { only_start->AddToArgs(untouched); }).find("Invalid severity value."),
              std::string::npos);
    EXPECT_TRUE(untouched->GetKeys()->empty());
}

TEST(ProxyCommandContexts, ReadTheCacheFlagsOfAResult) {
    auto args = mtl::CMTLCommandArgs::Create();
    const auto without = mtl::CMTLCommandResult::CreateSucceeded(args);
    EXPECT_FALSE(plug_common::IsCachedResultReturned(*without));
    EXPECT_FALSE(plug_common::IsCmdResultCachedUntilJobStop(*without));
    auto flagged = mtl::CMTLCommandArgs::Create();
    flagged->SetBoolean("isCachedResultReturned", true);
    flagged->SetBoolean("cmdResultIsCachedUntilJobStop", false);
    const auto with = mtl::CMTLCommandResult::CreateSucceeded(flagged);
    EXPECT_TRUE(plug_common::IsCachedResultReturned(*with));
    EXPECT_FALSE(plug_common::IsCmdResultCachedUntilJobStop(*with));
}

}  // namespace
