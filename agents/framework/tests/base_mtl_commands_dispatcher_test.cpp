#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/stop_evt.h"
#include "agents/framework/app_term_timer.h"
#include "agents/framework/base_mtl_commands_dispatcher.h"
#include "agents/framework/profile_agent.h"
#include "agents/framework/tests/manual_clock.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "tests/support/log_capture.h"

namespace zfssupport {
namespace zfsmtl {
namespace interaction {
namespace {

using std::chrono::seconds;

mtl::CMTLCommand::ptr_t command(const std::string& class_name, const std::string& method) {
    return boost::make_shared<mtl::CMTLCommand>(class_name, method, mtl::CMTLCommandArgs::Create());
}

class CBaseMtlCommandsDispatcherTest : public ::testing::Test {
protected:
    ~CBaseMtlCommandsDispatcherTest() override { synch::GetAppStopEvt().Reset(); }

    synch::CStopEvt idle_event{"Application is shutting down."};
    std::shared_ptr<test_support::manual_clock_t> clock = std::make_shared<test_support::manual_clock_t>();
    std::shared_ptr<CAppTermTimer> timer = std::make_shared<CAppTermTimer>(180, idle_event, clock);
    std::shared_ptr<CZfsAgent> agent = CZfsAgent::Create(timer);
    std::unique_ptr<CBaseMtlCommandsDispatcher> dispatcher =
        std::make_unique<CBaseMtlCommandsDispatcher>(agent);
};

TEST_F(CBaseMtlCommandsDispatcherTest, AnswersShutdownOfTheFrameworkAndPingOfTheAgentsClassInAnyCase) {
    struct Case {
        const char* class_name;
        const char* method;
        bool handled;
    };
    const Case cases[] = {
        {"zfs", "Ping", true},       {"ZFS", "pInG", true},  {"agent", "Ping", false},
        {"zfs", "Shutdown", false},  {"nfs", "Ping", false}, {"zfs", "ListPools", false},
        {"Agent", "SHUTDOWN", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.class_name) + "." + c.method);
        const auto result = dispatcher->Dispatch(command(c.class_name, c.method));
        if (!c.handled) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->IsFailed());
        EXPECT_EQ(result->GetArgs()->ToXml(*mtl::CMtlFeatureSet::CreateLocal()), "<MTLCommandArgs />");
    }
    // Only the last row stopped the application.
    EXPECT_TRUE(synch::GetAppStopEvt().IsSignalled());
    EXPECT_FALSE(idle_event.IsSignalled());
}

TEST_F(CBaseMtlCommandsDispatcherTest, PingRearmsTheIdleTimer) {
    ASSERT_TRUE(clock->wait_for_waits(1));
    clock->advance(seconds(179));
    ASSERT_TRUE(clock->wait_for_waits(2));
    // The later deadline does not wake the timer: it finds it once the old one has passed.
    ASSERT_FALSE(dispatcher->Dispatch(command("zfs", "Ping"))->IsFailed());
    clock->advance(seconds(179));
    ASSERT_TRUE(clock->wait_for_waits(3));
    EXPECT_FALSE(idle_event.IsSignalled());
    EXPECT_FALSE(synch::GetAppStopEvt().IsSignalled());
}

TEST_F(CBaseMtlCommandsDispatcherTest, AFailingHandlerBecomesAFailedResultWithAWarning) {
    class failing_agent_t : public CZfsAgent {
    public:
        using CZfsAgent::CZfsAgent;
        void ResetIdleTimer(const boost::optional<int64_t>&) override {
            throw exc::runtime_exc_t("The timer is gone");
        }
    };
    CBaseMtlCommandsDispatcher failing(std::make_shared<failing_agent_t>(timer));
    test_support::log_capture_t capture;
    const auto result = failing.Dispatch(command("zfs", "Ping"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->IsFailed());
    EXPECT_EQ(result->GetException(), "The timer is gone\n--tr:Failed to execute \"Ping\" command.");
    EXPECT_NE(capture.bodies().find("zfsmtlage| WARN|Failed to execute command [zfs.Ping]\n"
                                    "zfsmtlage| >>  |The timer is gone\n"),
              std::string::npos)
        << capture.bodies();
}

TEST_F(CBaseMtlCommandsDispatcherTest, DestroyingTheAgentStartsTheShutdown) {
    test_support::log_capture_t capture;
    dispatcher.reset();
    agent.reset();
    EXPECT_TRUE(idle_event.IsSignalled());
    // The agent's own line first, then the base's.
    const std::string log = capture.bodies();
    const size_t own = log.find("zfsmtlage| WARN|ZfsAgent: Manually raise AppTerm event.\n");
    const size_t base = log.find("zfsmtlage| WARN|CBaseAgent: Manually raise AppTerm event.\n");
    ASSERT_NE(own, std::string::npos) << log;
    ASSERT_NE(base, std::string::npos) << log;
    EXPECT_LT(own, base);
}

}  // namespace
}  // namespace interaction
}  // namespace zfsmtl
}  // namespace zfssupport
