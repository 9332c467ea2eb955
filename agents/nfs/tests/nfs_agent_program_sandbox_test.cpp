// kavornfsagent as the service runs it - "/opt/kavor/tpx/kavornfsagent" in the
// sandbox, a real child on the agent line protocol - driving the real exportfs,
// the stand-in init tools and journal, and the sandbox's /etc/exports and
// /proc/fs/nfsd/versions.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "agents/nfs/servicemgrlib/service_manager.h"
#include "agents/nfs/tests/sandbox_folder.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "nfs_model/nfs_model_args.h"
#include "tests/support/crash_log_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_mtl_stream.h"
#include "tests/support/sandbox.h"
#include "tests/support/stand_ins.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::make_folder;
using test_support::read_file;
using test_support::stand_ins_t;
using lines_t = std::vector<std::string>;

const char kAgent[] = "/opt/kavor/tpx/kavornfsagent";
const char kSucceeded[] = "<MTLCommandResult result=\"true\" exception=\"\" />";
const char kNoArgs[] = "<MTLCommandArgs />";

test_support::sandbox_options_t agent_sandbox(
    test_support::sandbox_init_t init = test_support::sandbox_init_t::kSystemd) {
    test_support::sandbox_options_t options;
    options.init = init;
    options.tpx_files = {KAVOR_NFS_AGENT};
    options.recorded_tools = {"exportfs"};
    return options;
}

// The agent at its installed path with its log in a folder of its own.
class nfs_agent_child_t {
public:
    struct answer_t {
        lines_t lines;  // "Invoke", the result line, the argument line when succeeded
        mtl::CMTLCommandResult::ptr_t result;
        const mtl::CMTLCommandArgs& args() const { return *result->GetArgs(); }
        std::string exception() const { return result->GetException(); }
    };

    nfs_agent_child_t() : stderr_(boost::make_shared<std::string>()) {
        posix::CChildProcess::SStartParams params(logging::dmn_section(),
                                                  {"--log", folder_.path() + "/agent.log"}, true);
        child_ = boost::make_shared<posix::CChildProcess>(kAgent, params);
        child_->StartStderrReading(stderr_);
        EXPECT_EQ(read_line(), "PID: " + std::to_string(child_->GetPid()));
        EXPECT_EQ(read_line(), ">");
    }
    ~nfs_agent_child_t() {
        if (!ended_) {
            ::kill(child_->GetPid(), SIGKILL);
            try {
                child_->WaitForExit();
            } catch (...) {
            }
        }
    }

    std::string read_line() {
        std::string line;
        io::read_line(*child_->GetIoDev(), line);
        return line;
    }

    answer_t call(const std::string& method, const mtl::CMTLCommandArgs& args,
                  const std::string& class_name = "nfs") {
        test_support::memory_mtl_stream_t stream;
        mtl::CMTLCommand(class_name, method, args.Clone()).Write(*mtl::CMtlFeatureSet::CreateLocal(), stream);
        const std::string request = stream.messages.at(0) + "\n" + stream.messages.at(1) + "\n";
        EXPECT_TRUE(io::write_block(*child_->GetIoDev(), request.data(), request.size()));
        answer_t answer;
        answer.lines.push_back(read_line());
        answer.lines.push_back(read_line());
        test_support::memory_mtl_stream_t reply;
        reply.messages.push_back(answer.lines[1]);
        if (answer.lines[1].find("result=\"true\"") != std::string::npos) {
            answer.lines.push_back(read_line());
            reply.messages.push_back(answer.lines[2]);
        }
        answer.result = mtl::CMTLCommandResult::Create(*mtl::CMtlFeatureSet::CreateLocal(), reply);
        const bool stopped = !answer.result->IsFailed() && (method == "Exit" || method == "Shutdown");
        if (!stopped) {
            EXPECT_EQ(read_line(), ">");
        }
        return answer;
    }
    answer_t call(const std::string& method) { return call(method, *mtl::CMTLCommandArgs::Create()); }

    // The exit code; then the end of the output.
    int wait() {
        const int code = child_->WaitForExit();
        ended_ = true;
        return code;
    }
    std::string rest_of_output() {
        std::string rest;
        std::string line;
        while (io::read_line(*child_->GetIoDev(), line)) {
            rest += line + "\n";
            line.clear();
        }
        return rest;
    }
    std::string log() const { return test_support::line_bodies(read_file(folder_.path() + "/agent.log")); }
    std::string error_output() const { return *stderr_; }

private:
    test_support::temp_folder_t folder_{"kavor nfs agent"};
    boost::shared_ptr<std::string> stderr_;
    boost::shared_ptr<posix::CChildProcess> child_;
    bool ended_ = false;
};

mtl::CMTLCommandArgs::ptr_t path_args(const std::string& path) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("path", path);
    return args;
}

std::string failed_line(const std::string& exception) {
    return "<MTLCommandResult result=\"false\" exception=\"" + exception + "\" />";
}

std::string exportfs_listing() {
    return servicemgrlib::RunServiceCommand("exportfs", {"-s"}, true).stdOut;
}

TEST(NfsAgentProgram, RoutesClassesAndMethodsIgnoringCase) {
    if (!test_support::in_sandbox(agent_sandbox())) {
        return;
    }
    const std::string path = make_folder("share");
    nfs_agent_child_t agent;
    EXPECT_EQ(agent.call("ping", *mtl::CMTLCommandArgs::Create(), "NFS").lines,
              (lines_t{"Invoke", kSucceeded, kNoArgs}));

    auto request = WriteNfsExportPoint({path, {{"host1", {}}}});
    EXPECT_EQ(agent.call("exportdir", *request, "NfS").lines, (lines_t{"Invoke", kSucceeded, kNoArgs}));
    EXPECT_NE(exportfs_listing().find(path + "  host1("), std::string::npos);

    struct Case {
        std::string class_name, method, exception;
    };
    const Case cases[] = {
        {"agent", "Ping", "Unsupported command class: [agent]."},
        {"nfs", "Shutdown", "Unsupported command method: [Shutdown]."},
        {"zfs", "ListPools", "Unsupported command class: [zfs]."},
        {"Nfs", "NoSuchMethod", "Unsupported command method: [NoSuchMethod]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.class_name + "." + c.method);
        EXPECT_EQ(agent.call(c.method, *mtl::CMTLCommandArgs::Create(), c.class_name).lines,
                  (lines_t{"Invoke", failed_line(c.exception)}));
    }
    // "Exit" is answered; then the agent ends without another prompt.
    EXPECT_EQ(agent.call("Exit").lines, (lines_t{"Invoke", kSucceeded, kNoArgs}));
    EXPECT_EQ(agent.wait(), 0) << agent.error_output();
    EXPECT_EQ(agent.rest_of_output(), "");
    const std::string log = agent.log();
    for (const Case& c : cases) {
        EXPECT_NE(log.find("Failed to execute command [" + c.class_name + "." + c.method + "]"),
                  std::string::npos)
            << log;
    }
}

TEST(NfsAgentProgram, ServesEveryNfsMethod) {
    if (!test_support::in_sandbox(agent_sandbox())) {
        return;
    }
    const stand_ins_t stand_ins;
    const std::string path = make_folder("my data");
    nfs_agent_child_t agent;
    const lines_t ok{"Invoke", kSucceeded, kNoArgs};

    // The server service through systemctl.
    EXPECT_EQ(agent.call("StartNfsServer").lines, ok);
    EXPECT_EQ(agent.call("GetNfsServerStatus").lines,
              (lines_t{"Invoke", kSucceeded,
                       "<MTLCommandArgs><Item key=\"status\" type=\"EString\" "
                       "value=\"Running\" /></MTLCommandArgs>"}));
    EXPECT_EQ(agent.call("RestartNfsServer").lines, ok);
    EXPECT_EQ(agent.call("StopNfsServer").lines, ok);
    EXPECT_EQ(agent.call("GetNfsServerStatus").args().GetString("status"), "Stoped");
    EXPECT_EQ(stand_ins.calls_of("systemctl"),
              (stand_ins_t::call_list_t{{"systemctl", "is-active", "nfs-server"},
                                        {"systemctl", "start", "nfs-server"},
                                        {"systemctl", "show", "-p", "SubState", "nfs-server"},
                                        {"systemctl", "restart", "nfs-server"},
                                        {"systemctl", "is-active", "nfs-server"},
                                        {"systemctl", "stop", "nfs-server"},
                                        {"systemctl", "show", "-p", "SubState", "nfs-server"}}));

    // The versions of the kernel server, in version order.
    const auto info = agent.call("GetNfsServerInfo");
    ASSERT_FALSE(info.result->IsFailed()) << info.exception();
    std::vector<std::pair<std::string, bool>> versions;
    const auto version_list = info.args().GetMtlArgsArray("versions");
    for (const auto& one : *version_list) {
        versions.emplace_back(one->GetString("version"), one->GetBoolean("support"));
    }
    EXPECT_EQ(versions, (std::vector<std::pair<std::string, bool>>{
                            {"2", false}, {"3", true}, {"4", true}, {"4.1", true}, {"4.2", true}}));

    // Exports: the running table, /etc/exports and the listing agree.
    EXPECT_EQ(agent.call("ExportDir", *WriteNfsExportPoint({path, {{"host1", {}}, {"192.0.2.2", {}}}})).lines,
              ok);
    const auto listed = agent.call("ListExports");
    ASSERT_FALSE(listed.result->IsFailed()) << listed.exception();
    const auto points = listed.args().GetMtlArgsArray("exportPoints");
    ASSERT_EQ(points->size(), 1u);
    const SNfsExportPoint point = ReadNfsExportPoint(*points->at(0));
    EXPECT_EQ(point.path, path);
    ASSERT_EQ(point.clients.size(), 2u);
    EXPECT_EQ(read_file("/etc/exports"), "\"" + path + "\" " + point.clients[0].client + "(" +
                                             "hide,no_all_squash,no_subtree_check,ro,root_squash,sec=sys,"
                                             "sync,wdelay) " +
                                             point.clients[1].client +
                                             "(hide,no_all_squash,no_subtree_check,ro,root_squash,sec=sys,"
                                             "sync,wdelay)");
    EXPECT_NE(exportfs_listing().find("192.0.2.2("), std::string::npos);

    auto remove = path_args(path);
    remove->SetString("client", "host1");
    EXPECT_EQ(agent.call("RemoveClientEntry", *remove).lines, ok);
    EXPECT_EQ(exportfs_listing().find("host1("), std::string::npos);

    EXPECT_EQ(agent.call("UnexportAll").lines, ok);
    EXPECT_EQ(exportfs_listing(), "");
    EXPECT_EQ(agent.call("ExportAll").lines, ok);
    EXPECT_NE(exportfs_listing().find("192.0.2.2("), std::string::npos);
    EXPECT_EQ(agent.call("UnexportDir", *path_args(path)).lines, ok);
    EXPECT_EQ(exportfs_listing(), "");
    EXPECT_EQ(read_file("/etc/exports"), "");

    // Statistics from the journal: distinct addresses, not authentications.
    stand_ins.add_journal_entry("2024-05-01 12:00:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.5 as *");
    stand_ins.add_journal_entry("2024-05-01 12:05:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.5 as *");
    stand_ins.add_journal_entry("2024-05-01 12:10:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.7 as *");
    const auto statistics = agent.call("GetExportStatistics");
    EXPECT_EQ(statistics.lines.at(1), kSucceeded);
    EXPECT_EQ(statistics.args().GetUInt64("clientsCount"), 2u);
    std::vector<std::string> addresses;
    const auto address_list = statistics.args().GetMtlArgsArray("clients");
    for (const auto& one : *address_list) {
        addresses.push_back(one->GetString("client"));
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.5", "10.0.0.7"}));
    auto period = mtl::CMTLCommandArgs::Create();
    period->SetDateTime("since", util::CDateTime::Parse("2024-05-01 12:06:00", "%Y-%m-%d %H:%M:%S"));
    EXPECT_EQ(agent.call("GetExportStatistics", *period).args().GetUInt64("clientsCount"), 1u);

    EXPECT_EQ(agent.call("Exit").lines, ok);
    EXPECT_EQ(agent.wait(), 0) << agent.error_output();
}

TEST(NfsAgentProgram, AnswersFailuresWithTheirWholeText) {
    if (!test_support::in_sandbox(agent_sandbox())) {
        return;
    }
    const stand_ins_t stand_ins;
    const std::string path = make_folder("q");
    nfs_agent_child_t agent;

    // One client twice fails in the reader, an injected path or client before any
    // run.
    auto twice = mtl::CMTLCommandArgs::Create();
    twice->SetString("path", path);
    twice->SetMtlArgsArray(
        "clients",
        boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>(std::vector<mtl::CMTLCommandArgs::ptr_t>{
            WriteNfsClients({"host1", {}}), WriteNfsClients({"host1", {{"rw", ""}}})}));
    EXPECT_EQ(
        agent.call("ExportDir", *twice).exception(),
        "Found duplicate NFS clients [host1] for NFS share [" + path + "]\n--tr:Failed to export NFS share.");
    EXPECT_EQ(
        agent.call("ExportDir", *WriteNfsExportPoint({path + "\" *(rw,no_root_squash) \"z", {{"host1", {}}}}))
            .exception(),
        "Invalid NFS export path [" + path +
            "\" *(rw,no_root_squash) \"z]: it holds a double quote.\n--tr:Failed "
            "to export NFS share [" +
            path + "\" *(rw,no_root_squash) \"z].\n--tr:Failed to export NFS share.");
    for (const std::string client : {"", "-ua", "a b"}) {
        SCOPED_TRACE(client);
        EXPECT_EQ(agent.call("ExportDir", *WriteNfsExportPoint({path, {{client, {}}}})).lines.size(), 2u);
    }
    EXPECT_EQ(stand_ins.calls_of("exportfs"), stand_ins_t::call_list_t{});

    EXPECT_EQ(agent.call("UnexportDir").exception(),
              "Agent: Argument 'path' does not exist\n--tr:Failed to unexport "
              "NFS share.");
    ASSERT_EQ(::unlink("/proc/fs/nfsd/versions"), 0);
    EXPECT_EQ(agent.call("GetNfsServerInfo").exception(),
              "File [/proc/fs/nfsd/versions] not found\n--tr:Failed to get NFS "
              "versions.\n--tr:Failed to get NFS "
              "server info.");
    stand_ins.fail("journalctl", "any", 1, "Failed to parse timestamp: x\n");
    EXPECT_EQ(agent.call("GetExportStatistics").exception(),
              "Failed to run [journalctl], error code: [1], stdErr: [Failed to parse "
              "timestamp: x]\n--tr:Failed to get "
              "NFS clients statistics.\n--tr:Failed to get NFS clients statistics.");
    EXPECT_EQ(agent.call("Exit").lines.size(), 3u);
    EXPECT_EQ(agent.wait(), 0) << agent.error_output();
}

TEST(NfsAgentProgram, ControlsTheServerThroughSysVInit) {
    if (!test_support::in_sandbox(agent_sandbox(test_support::sandbox_init_t::kSysV))) {
        return;
    }
    const stand_ins_t stand_ins;
    nfs_agent_child_t agent;
    EXPECT_EQ(agent.call("StartNfsServer").lines.size(), 3u);
    EXPECT_EQ(agent.call("GetNfsServerStatus").args().GetString("status"), "Running");
    EXPECT_EQ(stand_ins.calls_of("service"), (stand_ins_t::call_list_t{{"service", "nfs-server", "status"},
                                                                       {"service", "nfs-server", "start"},
                                                                       {"service", "nfs-server", "status"}}));
    EXPECT_EQ(agent.call("Exit").lines.size(), 3u);
    EXPECT_EQ(agent.wait(), 0) << agent.error_output();
}

}  // namespace
