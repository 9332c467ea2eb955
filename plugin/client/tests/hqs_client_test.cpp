// The session client and its creation against the central server's stand-in on loopback: the
// session start, the version check, retried attempts, busy answers, replies in reverse order,
// refusals, and a link that drops while a command waits.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "network/host_identity.h"
#include "plugin/client/hqs_busy_exc.h"
#include "plugin/client/hqs_client_factory.h"
#include "plugin/client/hqs_exceptions.h"
#include "plugin/client/hqs_notifier.h"
#include "plugin/client/session_info.h"
#include "plugin/client/session_type.h"
#include "tests/support/hqs_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::hqs_command_t;
using test_support::hqs_reply_t;
using test_support::hqs_test_server_t;
using test_support::what_of;

// Drives the client made by CreateHqsClient against a scripted server and checks both what the
// caller gets and what the server received. Creating the client already sends commands, first the
// server information request and then the session start, so a script must be set before client()
// is called. The repository commands built here are the payload of the tests: their method name
// selects the scripted answer and later finds the command among those received. The closing tests
// need no server and check the reconnect options and the byte form of the busy exception.
boost::shared_ptr<mtl::CMTLCommand> repository_command(const std::string& method) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("dataset", "pool/share");
    return boost::make_shared<mtl::CMTLCommand>("tpxRepository", method, args);
}

// GoogleTest builds a new fixture for each test, so scripts, received commands and connection
// counts do not carry over from one test to the next.
class HqsClientTest : public ::testing::Test {
protected:
    // Tests adjust the returned object before they pass it to client(). Those that expect creation
    // to fail set connectionAttemptsCount to 1, so that the failure surfaces without a second
    // attempt.
    boost::shared_ptr<plug_common::CHqsServer::Parameters> parameters() const {
        auto p = hqs::MakeHqsServerParameters(server_.client_certificate_pem(), server_.client_key_pem());
        p->endpoint = server_.endpoint();
        p->connectionTimeoutSec = 10;
        return p;
    }
    // The waiter decides the kind of client: with one, the result is a CHqsRetriableClient that
    // handles busy answers itself; without one, a busy answer reaches the caller as an exception.
    boost::shared_ptr<plug_common::IHqsClient> client(
        const boost::shared_ptr<plug_common::CHqsServer::Parameters>& p,
        const boost::shared_ptr<plug_common::IHqsBusyWaiter>& waiter = nullptr) const {
        return plug_common::CreateHqsClient(boost::make_shared<hqs::CHqsNotificationConnectionFactory>(), p,
                                            plug_common::System, "Session", waiter);
    }
    // Answers the commands of class "tpxRepository" with `reply`, the others as the default.
    void answer_repository(const std::function<hqs_reply_t(const hqs_command_t&)>& reply) {
        hqs_test_server_t::script_t script;
        // The server calls this after the function has returned, so `reply` is captured by copy; a
        // captured reference would dangle. Other classes must keep their default answers, or the
        // session could not start.
        script.on_command = [this, reply](const hqs_command_t& command) {
            return command.class_name == "tpxRepository" ? reply(command) : server_.default_reply(command);
        };
        server_.set_script(script);
    }
    // Matches the method name alone, whatever the class, and returns copies in the order in which
    // the server lists them.
    std::vector<hqs_command_t> received(const std::string& method) const {
        std::vector<hqs_command_t> found;
        for (const hqs_command_t& command : server_.received()) {
            if (command.method == method) {
                found.push_back(command);
            }
        }
        return found;
    }

    hqs_test_server_t server_;
};

TEST_F(HqsClientTest, StartsASystemSessionThatDescribesTheClientAndEndsIt) {
    auto made = client(parameters());
    made->ExecuteCommand(repository_command("RescanRequired"));
    // Destroying the client is what sends StopHqsSession and CloseConnect, so the received
    // commands are read only after this.
    made.reset();
    std::vector<std::string> methods;
    for (const hqs_command_t& command : server_.received()) {
        methods.push_back(command.class_name + "." + command.method);
        EXPECT_TRUE(command.args->Contains("currentTimeUtc")) << command.method;
        EXPECT_TRUE(command.args->Contains("_currentTime")) << command.method;
        EXPECT_TRUE(command.args->GetBoolean("pluginCommand")) << command.method;
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"server.GetHqsServerInfo", "server.StartHqsSession",
                                                 "tpxRepository.RescanRequired", "server.StopHqsSession",
                                                 "server.CloseConnect"}));
    const auto start = received("StartHqsSession").at(0).args;
    EXPECT_EQ(start->GetString("sessionType"), "Other");
    EXPECT_EQ(start->GetString("sessionName"), "Session");
    EXPECT_EQ(start->GetString("machineName"), io::net::GetHostName());
    EXPECT_EQ(start->GetString("platformInfo"),
              "<PlatformInfo PlatformId=\"{7329ce27-19ba-4ed2-b753-4e7fe549ee85}\" ShortDisplayName=\"\" "
              "EPlatform=\"7\" />");
    // The client was made without a waiter, so it announces that it does not support busy answers.
    // The test of the retriable client expects "true" in the same place.
    EXPECT_NE(start->GetString("productInfo").find("isServerTooBusySupported=\"false\""), std::string::npos);
    // Once the session runs, commands carry their id.
    EXPECT_TRUE(received("RescanRequired").at(0).args->Contains("commandId"));
}

TEST_F(HqsClientTest, RefusesAServerOlderThanTheProduct) {
    const plug_common::SProductInfo original = plug_common::CProductInfoHolder::Instance().Get();
    plug_common::SProductInfo product = original;
    product.version = "12.3.0.1";
    plug_common::CProductInfoHolder::Instance().Set(product);
    hqs_test_server_t::script_t script;
    script.full_version = "12.2.5.0";
    server_.set_script(script);
    auto p = parameters();
    p->connectionAttemptsCount = 1;
    const std::string message = what_of<exc::runtime_exc_t>([&] { client(p); });
    plug_common::CProductInfoHolder::Instance().Set(original);
    // The first line of the message is the error itself; the trace lines, marked "--tr:", follow
    // it.
    EXPECT_EQ(message.substr(0, message.find('\n')), "Backup server version must be 12.3.0.1 or later");
    EXPECT_NE(message.find("--tr:Failed to check backup server version"), std::string::npos);
}

TEST_F(HqsClientTest, RetriesARefusedFirstAttempt) {
    hqs_test_server_t::script_t script;
    script.refuse_connections = 1;
    server_.set_script(script);
    // Capturing has to start before the client is created, because the warning is written during
    // creation.
    test_support::log_capture_t capture;
    EXPECT_NO_THROW(client(parameters()));
    EXPECT_NE(
        capture.bodies().find("WARN|Unable to connect to HQS. Attempt 1 of 2 failed. Retry after sleep"),
        std::string::npos)
        << capture.bodies();
    // The refused connection counts too: one refused and one accepted make 2.
    EXPECT_EQ(server_.connections(), 2);
}

TEST_F(HqsClientTest, RefusalsAndBusyAnswersThrowTheirOwnExceptions) {
    answer_repository([](const hqs_command_t& command) {
        hqs_reply_t reply;
        if (command.method == "Busy") {
            // The flag is false and the call still ends in the busy exception, so a false value
            // does not turn this into an ordinary reply.
            reply.args->SetBoolean("ServerTooBusy", false);
            reply.args->SetInt32("AwaitTimeMs", 3000);
        } else {
            // A refusal can travel inside a normal reply: the text of the "exception" argument
            // becomes the first line of CHqsSideExc.
            reply.args->SetString("exception", "Dataset is unknown");
        }
        return reply;
    });
    const auto made = client(parameters());
    try {
        made->ExecuteCommand(repository_command("Busy"));
        ADD_FAILURE() << "no busy exception";
    } catch (const plug_common::exceptions::CHqsBusyExc& busy) {
        EXPECT_EQ(busy.GetAwaitTimeMs(), 3000);
    }
    const std::string refused = what_of<plug_common::exceptions::CHqsSideExc>(
        [&] { made->ExecuteCommand(repository_command("Refused")); });
    EXPECT_EQ(refused.substr(0, refused.find('\n')), "Dataset is unknown");
}

TEST_F(HqsClientTest, AFailedResultDuringTheConnectionIsTheServersRefusal) {
    hqs_test_server_t::script_t script;
    // Every command fails, so creation already stops at the first one it sends. The server's
    // refusal must keep its type, CHqsSideExc, on the way out of the connection code, though its
    // text need not be the first line.
    script.on_command = [](const hqs_command_t&) {
        hqs_reply_t reply;
        reply.kind = hqs_reply_t::kFail;
        reply.text = "No licence";
        return reply;
    };
    server_.set_script(script);
    auto p = parameters();
    p->connectionAttemptsCount = 1;
    const std::string message = what_of<plug_common::exceptions::CHqsSideExc>([&] { client(p); });
    EXPECT_NE(message.find("No licence"), std::string::npos) << message;
}

TEST_F(HqsClientTest, RepliesInReverseOrderReachTheirOwnCommands) {
    answer_repository([](const hqs_command_t& command) {
        hqs_reply_t reply;
        reply.args->SetString("answer", command.method);
        if (command.method == "First") {
            reply.kind = hqs_reply_t::kHold;  // answered after "Second"
        }
        return reply;
    });
    const auto made = client(parameters());
    // The async policy is required. Under the default policy the call could be deferred until
    // get(), and the loop below would then wait forever for a command that nobody sends.
    auto first = std::async(std::launch::async, [&] {
        return made->ExecuteCommand(repository_command("First"))->GetArgs()->GetString("answer");
    });
    // "Second" goes once the server holds "First".
    while (received("First").empty()) {
        std::this_thread::yield();
    }
    // This returns while "First" is still unanswered, so one waiting command must not block
    // another on the same client, and a reply cannot be matched by its order of arrival.
    EXPECT_EQ(made->ExecuteCommand(repository_command("Second"))->GetArgs()->GetString("answer"), "Second");
    EXPECT_EQ(first.get(), "First");
}

TEST_F(HqsClientTest, ADroppedLinkFailsTheWaitingCommand) {
    answer_repository([](const hqs_command_t&) {
        hqs_reply_t reply;
        // The server cuts the link instead of answering. The waiting call must then end with an
        // error that names the command as class and method, and not hang.
        reply.kind = hqs_reply_t::kDrop;
        return reply;
    });
    const auto made = client(parameters());
    const std::string message =
        what_of<exc::runtime_exc_t>([&] { made->ExecuteCommand(repository_command("RescanRequired")); });
    EXPECT_NE(message.find("Failed to asynchronously execute command [tpxRepository.RescanRequired]"),
              std::string::npos)
        << message;
}

// Records the waits and lets each retry go ahead.
class recording_waiter_t : public plug_common::IHqsBusyWaiter {
public:
    // Returns at once, so the test records the requested waits without spending the time.
    void Wait(int32_t awaitTimeMs) override { waits.push_back(awaitTimeMs); }
    std::vector<int32_t> waits;
};

TEST_F(HqsClientTest, ARetriableClientWaitsOutBusyAnswers) {
    int busy_left = 2;
    answer_repository([&busy_left](const hqs_command_t&) {
        hqs_reply_t reply;
        // The counter goes 2, 1, 0: the first two arrivals are answered busy and the third
        // normally. That gives two waits of 2000 ms and three received commands.
        if (busy_left-- > 0) {
            reply.args->SetBoolean("ServerTooBusy", true);
            reply.args->SetInt32("AwaitTimeMs", 2000);
        }
        return reply;
    });
    const auto waiter = boost::make_shared<recording_waiter_t>();
    const auto made = client(parameters(), waiter);
    EXPECT_NE(boost::dynamic_pointer_cast<plug_common::CHqsRetriableClient>(made), nullptr);
    made->ExecuteCommand(repository_command("RescanRequired"));
    EXPECT_EQ(waiter->waits, (std::vector<int32_t>{2000, 2000}));
    EXPECT_EQ(received("RescanRequired").size(), 3u);
    EXPECT_NE(received("StartHqsSession")
                  .at(0)
                  .args->GetString("productInfo")
                  .find("isServerTooBusySupported=\"true\""),
              std::string::npos);
}

// Seconds become milliseconds only when reconnecting is enabled and the interval is not zero: 600
// and 10 give 600000 and 10000. A zero interval discards the overall time-out as well, giving
// 300000 and 5000. When disabled, both values are ignored in favour of 1800000 and 5000.
TEST(HqsReconnectContext, FollowsTheParameters) {
    const struct {
        bool enabled;
        uint64_t overall_sec;
        uint64_t interval_sec;
        bool expect_enabled;
        uint64_t overall_ms;
        uint64_t interval_ms;
    } rows[] = {
        {false, 600, 10, false, 1800000, 5000},
        {true, 600, 0, true, 300000, 5000},
        {true, 600, 10, true, 600000, 10000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.overall_sec);
        plug_common::CHqsServer::Parameters p;
        p.useReconnectableConnection = row.enabled;
        p.overallReconnectTimeoutSec = row.overall_sec;
        p.reconnectAttemptIntervalSec = row.interval_sec;
        const auto context = plug_common::MakeReconnectCtx(p);
        EXPECT_EQ(context->GetOptions()->IsEnabled(), row.expect_enabled);
        EXPECT_EQ(context->GetOptions()->GetOverallTimeoutMs(), row.overall_ms);
        EXPECT_EQ(context->GetOptions()->GetAttemptIntervalMs(), row.interval_ms);
    }
}

TEST_F(HqsClientTest, LogsTheReconnectParametersItCreatesTheClientWith) {
    auto p = parameters();
    p->useReconnectableConnection = true;
    // The interval is left unset, and the 600 seconds do not take effect: the line shows 300000
    // and 5000, as in the zero-interval row of the test above.
    p->overallReconnectTimeoutSec = 600;
    test_support::log_capture_t capture;
    try {
        client(p);
    } catch (const std::exception&) {
        // Only the line is looked at here.
    }
    EXPECT_NE(capture.bodies().find("HQS Reconnect parameters; Enabled: [true] OverallReconnectTimeoutMs: "
                                    "[300000] SingleAttemptIntervalMs: [5000]"),
              std::string::npos)
        << capture.bodies();
}

TEST(HqsBusyExc, TravelsAsItsWaitInEightBytes) {
    const plug_common::exceptions::CHqsBusyExc::CSerializer serializer;
    const auto payload = serializer.serialize(plug_common::exceptions::CHqsBusyExc(3000));
    ASSERT_TRUE(payload);
    // 3000 is 0x0BB8, so the little-endian bytes start with B8 0B and six zeros follow. The
    // explicit length 8 is needed because a plain C string would end at the first zero byte.
    EXPECT_EQ(std::string(payload->begin(), payload->end()),
              std::string("\xb8\x0b\x00\x00\x00\x00\x00\x00", 8));
    try {
        serializer.rethrow(payload);
    } catch (const plug_common::exceptions::CHqsBusyExc& busy) {
        EXPECT_EQ(busy.GetAwaitTimeMs(), 3000);
        EXPECT_EQ(std::string(busy.what()),
                  "Kavor Backup Server is being overloaded. Request should be retried later.");
    }
    auto short_payload = boost::make_shared<cnt::array_t<char>>();
    // One byte short of the eight that the wait takes, so reading it must fail with the
    // serializer's own trace line instead of yielding a partial value.
    short_payload->resize(7);
    EXPECT_NE(
        what_of([&] { serializer.rethrow(short_payload); }).find("--tr:Failed to deserialize CHqsBusyExc."),
        std::string::npos);
    // An exception of another type gives an empty pointer, not an error, so the result has to be
    // tested before it is used.
    EXPECT_FALSE(serializer.serialize(exc::runtime_exc_t("x")));
}

}  // namespace
