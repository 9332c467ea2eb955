#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_filter.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_filter.h"
#include "CommonLib/logging/log_setup.h"
#include "CommonLib/streams/mtl_stream.h"
#include "CommonLib/threads/stop_evt.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_command_set.h"
#include "mtl/mtl_dispatcher.h"
#include "mtl/mtl_feature_set.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_mtl_stream.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace mtl {
namespace {

using test_support::what_of;
using strings_t = std::vector<std::string>;

// A session's two directions: the dispatcher reads `input` and writes `output`.
class duplex_stream_t : public CMTLStream {
public:
    std::string ReadMessage() override {
        if (input.empty()) {
            throw std::runtime_error("No message to read");
        }
        std::string text = input.front();
        input.pop_front();
        return text;
    }
    void WriteMessage(const std::string& text) override { output.push_back(text); }

    // Queues the command's documents as a peer using `features` writes them.
    void Send(const CMtlFeatureSet& features, const CMTLCommand& command) {
        test_support::memory_mtl_stream_t encoded;
        command.Write(features, encoded);
        for (const std::string& message : encoded.messages) {
            input.push_back(message);
        }
    }

    std::deque<std::string> input;
    strings_t output;
};

// Answers every command of class "test" with a copy of its arguments; method "Fail" throws.
class echo_set_t : public IMTLCommandSet {
public:
    std::string GetClassName() const override { return "test"; }
    CMTLCommandArgs::ptr_t Execute(const CMTLCommand::ptr_t& command) override {
        if (command->GetMethod() == "Fail") {
            throw exc::runtime_exc_t("Pool secret-pool is full");
        }
        return command->GetArgs()->Clone();
    }
};

class word_filter_t : public logging::log_filter_t {
public:
    std::string filter(const std::string& text) override {
        std::string result = text;
        for (size_t at = result.find("secret"); at != std::string::npos; at = result.find("secret", at)) {
            result.replace(at, 6, "***");
        }
        return result;
    }
    void add_items(const std::map<std::string, std::string>&) override {}
    void remove_items(const std::list<std::string>&) override {}
};

CMtlFeatureSet::ptr_t legacy() {
    return CMtlFeatureSet::CreateDefault();
}

CMtlFeatureSet::ptr_t features_of(const strings_t& names) {
    CMtlFeatureSet::ptr_t set = boost::make_shared<CMtlFeatureSet>();
    for (const std::string& name : names) {
        set->Add(name);
    }
    return set;
}

CMTLCommand handshake(const strings_t& names) {
    auto args = CMTLCommandArgs::Create();
    args->SetStringArray("SupportedFeatures", names);
    return CMTLCommand("!", "Handshake", args);
}

CMTLCommand finish() {
    return CMTLCommand("!", "FinishSession", CMTLCommandArgs::Create());
}

CMTLCommand echo(const std::string& value) {
    auto args = CMTLCommandArgs::Create();
    args->SetString("value", value);
    return CMTLCommand("test", "Echo", args);
}

class CMTLDispatcherTest : public ::testing::Test {
protected:
    CMTLDispatcherTest() { dispatcher->AddCommandSet(boost::make_shared<echo_set_t>()); }

    // The results the dispatcher wrote, read back as a peer with the features of each reply.
    std::vector<CMTLCommandResult::ptr_t> results(const std::vector<CMtlFeatureSet::ptr_t>& features) {
        test_support::memory_mtl_stream_t replies;
        for (const std::string& message : stream->output) {
            replies.messages.push_back(message);
        }
        std::vector<CMTLCommandResult::ptr_t> results;
        for (const CMtlFeatureSet::ptr_t& set : features) {
            results.push_back(CMTLCommandResult::Create(*set, replies));
        }
        EXPECT_TRUE(replies.messages.empty());
        return results;
    }

    boost::shared_ptr<duplex_stream_t> stream = boost::make_shared<duplex_stream_t>();
    CMTLDispatcher::ptr_t dispatcher =
        boost::make_shared<CMTLDispatcher>(boost::make_shared<exc::exc_filter_t>(
            boost::make_shared<exc::exc_msg_filter_t>(boost::make_shared<word_filter_t>())));
};

TEST_F(CMTLDispatcherTest, SessionWithoutHandshakeUsesTheLegacyEscaping) {
    stream->Send(*legacy(), echo("tab\there \"quoted\""));
    stream->Send(*legacy(), finish());
    dispatcher->RunSession(stream);

    // The legacy scheme leaves the tab to the XML printer and escapes the quotes.
    ASSERT_EQ(stream->output.size(), 4u);
    EXPECT_EQ(stream->output[1],
              "<MTLCommandArgs><Item key=\"value\" type=\"EString\" value=\"tab&#x09;here ~=quoted~=\" "
              "/></MTLCommandArgs>");
    EXPECT_EQ(results({legacy(), legacy()})[0]->GetArgs()->GetString("value"), "tab\there \"quoted\"");
}

TEST_F(CMTLDispatcherTest, HandshakeAgreesOnTheFeaturesBothSidesList) {
    struct Case {
        strings_t peer;
        std::string active;
    };
    const Case cases[] = {
        {{"Serialization.Escape95U3A", "Serialization.Escape95U4", "BinaryTransferSupport12A"},
         "Serialization.Escape95U4, BinaryTransferSupport12A"},
        {{"Serialization.Escape95U3A"}, "Serialization.Escape95U3A"},
        {{"Serialization.Escape95U3A", "Unknown.Feature"}, "Serialization.Escape95U3A"},
        {{"BinaryTransferSupport12A"}, "BinaryTransferSupport12A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        auto session_stream = boost::make_shared<duplex_stream_t>();
        session_stream->Send(*legacy(), handshake(c.peer));
        CMTLDispatcher session(nullptr);
        session.ReadAndProcess(session_stream);
        EXPECT_EQ(session.get_features()->ToString(), c.active);

        // The reply lists every local feature and goes out under the set from before, {0}: even a
        // set without any escaping (the last row) could not have written it.
        test_support::memory_mtl_stream_t replies;
        for (const std::string& message : session_stream->output) {
            replies.messages.push_back(message);
        }
        const auto reply = CMTLCommandResult::Create(*legacy(), replies);
        ASSERT_FALSE(reply->IsFailed()) << reply->GetException();
        EXPECT_EQ(
            *reply->GetArgs()->GetStringArray("SupportedFeatures"),
            (strings_t{"Serialization.Escape95U3A", "Serialization.Escape95U4", "BinaryTransferSupport12A"}));
    }
}

TEST_F(CMTLDispatcherTest, TheAgreedFeaturesAreLoggedOnlyWithDebugLogging) {
    const test_support::temp_folder_t folder("kavor dispatcher log");
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "no debug");
        logging::init_log_with_flags(folder.path() + "/cli.log", debug, false, false, false);
        test_support::log_capture_t capture;
        stream->Send(*legacy(), handshake({"Serialization.Escape95U3A", "Unknown.Feature"}));
        dispatcher->ReadAndProcess(stream);
        const std::string expected =
            "cli      | [MtlHandshake] Handshake successfully done (Active features: "
            "Serialization.Escape95U3A).\n"
            "cli      | [MtlHandshake]   Local side features : Serialization.Escape95U3A, "
            "Serialization.Escape95U4, "
            "BinaryTransferSupport12A\n"
            "cli      | [MtlHandshake]   Remote side features: Serialization.Escape95U3A\n";
        EXPECT_EQ(capture.bodies().find(expected) != std::string::npos, debug) << capture.bodies();
    }
}

TEST_F(CMTLDispatcherTest, AfterTheHandshakeCommandsAndRepliesUseTheAgreedEscaping) {
    const auto all =
        features_of({"Serialization.Escape95U3A", "Serialization.Escape95U4", "BinaryTransferSupport12A"});
    stream->Send(*legacy(), handshake(*all->ToNames()));
    stream->Send(*all, echo("tab\there"));
    stream->Send(*all, finish());
    dispatcher->RunSession(stream);

    ASSERT_EQ(stream->output.size(), 6u);
    EXPECT_EQ(stream->output[3],
              "<MTLCommandArgs><Item key=\"value\" type=\"EString\" value=\"tab~there\" /></MTLCommandArgs>");
    const auto replies = results({legacy(), all, all});
    EXPECT_EQ(replies[1]->GetArgs()->GetString("value"), "tab\there");
    // "FinishSession" goes back to {0} for what follows.
    EXPECT_EQ(dispatcher->get_features()->ToString(), "Serialization.Escape95U3A");
}

TEST_F(CMTLDispatcherTest, ASecondHandshakeIntersectsWithTheLocalSetAgain) {
    stream->Send(*legacy(), handshake({"Serialization.Escape95U3A"}));
    stream->Send(*legacy(), handshake({"Serialization.Escape95U4"}));
    dispatcher->ReadAndProcess(stream);
    dispatcher->ReadAndProcess(stream);
    EXPECT_EQ(dispatcher->get_features()->ToString(), "Serialization.Escape95U4");
}

TEST_F(CMTLDispatcherTest, FailuresOfACommandAreAnsweredAndTheSessionGoesOn) {
    struct Case {
        CMTLCommand command;
        std::string exception;
    };
    const Case cases[] = {
        {CMTLCommand("zfs", "ListPools", CMTLCommandArgs::Create()),
         "Agent: Failed to find command set for class {zfs}."},
        {CMTLCommand("!", "Resume", CMTLCommandArgs::Create()), "Protocol command 'Resume' not supported."},
        {CMTLCommand("!", "Handshake", CMTLCommandArgs::Create()),
         "Agent: Argument 'SupportedFeatures' does not exist"},
        // The filter passes the text before it leaves the process.
        {CMTLCommand("test", "Fail", CMTLCommandArgs::Create()), "Pool ***-pool is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exception);
        stream->output.clear();
        stream->Send(*legacy(), c.command);
        dispatcher->ReadAndProcess(stream);
        const auto replies = results({legacy()});
        ASSERT_TRUE(replies[0]->IsFailed());
        EXPECT_EQ(replies[0]->GetException(), c.exception);
        EXPECT_EQ(replies[0]->GetExceptionType(), "");
        EXPECT_EQ(dispatcher->get_features()->ToString(), "Serialization.Escape95U3A");
    }
}

TEST_F(CMTLDispatcherTest, FinishSessionEndsTheLoopAfterItsReply) {
    stream->Send(*legacy(), finish());
    stream->Send(*legacy(), echo("never read"));
    const size_t after_finish = 2;
    test_support::log_capture_t capture;
    dispatcher->RunSession(stream);

    EXPECT_EQ(stream->input.size(), after_finish);
    const auto replies = results({legacy()});
    EXPECT_FALSE(replies[0]->IsFailed());
    EXPECT_EQ(stream->output,
              (strings_t{"<MTLCommandResult result=\"true\" exception=\"\" />", "<MTLCommandArgs />"}));
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("cli      | Session dispatching has started.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cli      | Received MTL FinishSession command.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cli      | Session dispatching has ended.\n"), std::string::npos) << log;
}

TEST_F(CMTLDispatcherTest, FinishSessionOutsideASessionIsAnsweredWithAWarning) {
    stream->Send(*legacy(), finish());
    test_support::log_capture_t capture;
    dispatcher->ReadAndProcess(stream);
    EXPECT_FALSE(results({legacy()})[0]->IsFailed());
    EXPECT_NE(capture.bodies().find(
                  "         | WARN|[MtlFinishSession] Received FinishSession command without active session "
                  "dispatching.\n"),
              std::string::npos)
        << capture.bodies();
}

TEST_F(CMTLDispatcherTest, ACommandThatCannotBeReadEndsTheSessionWithoutAReply) {
    stream->Send(*legacy(), echo("first"));
    stream->input.push_back("<MTLCommand class=\"test\" />");
    stream->input.push_back("<MTLCommandArgs />");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { dispatcher->RunSession(stream); }),
              "Agent: Failed to parse MTL command: Attribute 'method' is not found\n"
              "Failed to read MTL command from the stream\n"
              "--tr:Error during session dispatching");
    EXPECT_EQ(stream->output.size(), 2u);
}

TEST_F(CMTLDispatcherTest, ANologCommandLogsOnlyItsFailure) {
    auto args = CMTLCommandArgs::Create();
    args->SetBoolean("nolog", true);
    stream->Send(*legacy(), CMTLCommand("test", "Fail", args));
    stream->Send(*legacy(), echo("logged"));
    test_support::log_capture_t capture;
    dispatcher->ReadAndProcess(stream);
    const std::string quiet = capture.bodies();
    EXPECT_EQ(quiet.find("test.Fail"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("completed"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("cli      | ERR |Failed to process {Invoke} command\n"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("cli      | >>  |Details:\ncli      | >>  |Pool secret-pool is full\n"),
              std::string::npos)
        << quiet;

    dispatcher->ReadAndProcess(stream);
    const std::string loud = capture.bodies();
    EXPECT_NE(loud.find("test.Echo"), std::string::npos) << loud;
    EXPECT_NE(loud.find("cli      | Method [test.Echo] completed. Elapsed time: [00:00:00."),
              std::string::npos)
        << loud;
}

// What a peer chose reaches the log as data: the class and the method it names, in the failure's
// text, and the values it sends, in the command's dump and the result's. Control bytes are shown
// escaped; a line feed of a value stays, and the line after it is marked as its record's.
TEST_F(CMTLDispatcherTest, APeersNamesAndValuesReachTheLogAsData) {
    const std::string forged = "\r\x1b[2K<  4242> net      | ok";
    const std::string shown = "\\x0d\\x1b[2K<  4242> net      | ok";
    stream->Send(*legacy(), CMTLCommand("zfs" + forged, "ListPools", CMTLCommandArgs::Create()));
    stream->Send(*legacy(), CMTLCommand("!", "Resume" + forged, CMTLCommandArgs::Create()));
    stream->Send(*legacy(), echo("a\nb" + forged));
    test_support::log_capture_t capture;
    for (int i = 0; i < 3; ++i) {
        dispatcher->ReadAndProcess(stream);
    }
    const std::string log = capture.bodies();
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    for (const std::string& line : {
             "cli      | >>  |Agent: Failed to find command set for class {zfs" + shown + "}.\n",
             "cli      | >>  |Protocol command 'Resume" + shown + "' not supported.\n",
             "cli      | >>  |  (EString) value = a\ncli      | >>  |b" + shown + "\n",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(CMTLDispatcherTest, TheApplicationStopEventEndsTheSessionBeforeTheNextRead) {
    synch::GetAppStopEvt().Signal();
    stream->Send(*legacy(), echo("not read"));
    dispatcher->RunSession(stream);
    synch::GetAppStopEvt().Reset();
    EXPECT_EQ(stream->input.size(), 2u);
    EXPECT_TRUE(stream->output.empty());
}

}  // namespace
}  // namespace mtl
