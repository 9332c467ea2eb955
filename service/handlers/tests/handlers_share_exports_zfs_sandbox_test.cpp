// What CreateShare and UpdateShare leave exported when exportfs reads its arguments its own way:
// a backslash in a mount point (an octal escape to exportfs, literal text to ZFS) and a client
// host that exportfs cannot resolve (a warning and exit code 0). Checked by what exportfs lists,
// against the Shares rows: every export is a row's mount point to one of its hosts.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"
#include "service/database/datasets_table.h"
#include "service/database/shares_table.h"
#include "service/handlers/tests/handler_test_support.h"
#include "service/tests/agents_sandbox_test.h"

namespace {
namespace share_exports {

using test_support::call_method;
using test_support::failed_reply;
using test_support::input;
using test_support::succeeded_reply;
using test_support::value;

struct listed_export_t {
    std::string path;  // decoded
    std::string client;
};

// `exportfs -s`: one "<path>  <client>(<options>)" line per client, the path with "\ooo" escapes.
std::vector<listed_export_t> listed_exports() {
    std::vector<listed_export_t> listed;
    const std::string text = zfsstandin::run_tool("/usr/sbin/exportfs", {"-s"}).out;
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        const std::string::size_type end = std::min(text.find('\n', begin), text.size());
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        const std::string::size_type blank = line.find(' ');
        if (blank == std::string::npos) {
            continue;
        }
        listed_export_t one;
        for (std::string::size_type i = 0; i < blank; ++i) {
            if (line[i] == '\\' && i + 3 < blank) {
                one.path += static_cast<char>(std::stoi(line.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                one.path += line[i];
            }
        }
        const std::string rest = line.substr(line.find_first_not_of(' ', blank));
        one.client = rest.substr(0, rest.find('('));
        listed.push_back(one);
    }
    return listed;
}

// The exports that no Shares row names (its mount point to one of its hosts), one line each.
std::string exports_without_row(const std::string& database) {
    std::string strays;
    const std::vector<SShareInfo> shares = database::LoadShares(database);
    for (const listed_export_t& one : listed_exports()) {
        bool named = false;
        for (const SShareInfo& share : shares) {
            named = named || (share.mountPoint == one.path &&
                              ("," + share.host + ",").find("," + one.client + ",") != std::string::npos);
        }
        if (!named) {
            strays += one.path + " to " + one.client + "\n";
        }
    }
    return strays;
}

bool exported_at_all(const std::string& path) {
    for (const listed_export_t& one : listed_exports()) {
        if (one.path == path) {
            return true;
        }
    }
    return false;
}

// The folders the exports resolve to: exportfs lists the text it was given, ".." and all.
std::vector<std::string> exported_folders() {
    std::vector<std::string> folders;
    for (const listed_export_t& one : listed_exports()) {
        char resolved[PATH_MAX];
        folders.push_back(::realpath(one.path.c_str(), resolved) ? resolved : one.path);
    }
    return folders;
}

std::string client_hosts(const std::vector<std::string>& names) {
    std::string items;
    for (const std::string& name : names) {
        items += "<value Val=\"" + name + "\" />";
    }
    return "<clientHosts>" + items + "</clientHosts>";
}

class ShareExportsSandboxTest : public test_support::AgentsSandboxTest {
protected:
    void SetUp() override {
#ifndef KAVOR_NFS_AGENT
        GTEST_SKIP() << "the NFS agent is not built";
#endif
        test_support::AgentsSandboxTest::SetUp();
    }
    std::string create(const std::string& dataset, const std::vector<std::string>& hosts,
                       const std::string& mountPoint) {
        return call_method("CreateShare", input(value("dataset", dataset) + client_hosts(hosts) +
                                                value("mountPoint", mountPoint)));
    }
};

TEST_F(ShareExportsSandboxTest, AMountPointWithABackslashIsRefusedAndNothingElseIsExported) {
    if (!inside()) {
        return;
    }
    // Another share's folder, the one exportfs would make of "a\101".
    const std::string other = pool().name() + "/other";
    ASSERT_NE(create(other, {"host1"}, folder() + "/aA").find(value("succeeded", "true")), std::string::npos);
    const std::string shares = ShareInfoListToXml(database::LoadShares(database_path()));
    const std::string rows = DatasetInfoListToXml(database::LoadDatasets(database_path()));
    const std::string datasets =
        zfsstandin::run_tool(zfsstandin::kRealZfs,
                             {"list", "-H", "-o", "name,mountpoint", "-r", pool().name()})
            .out;

    // The folder is below the sandbox's run folder, three levels down: four ".." reach "/".
    const std::string refusal =
        "] is not valid: it holds a '\\', which exportfs would read as an octal escape and so export "
        "another folder";
    for (const std::string& mountPoint :
         {folder() + "/a\\101", folder() + "/x\\057..\\057..\\057..\\057..\\057etc"}) {
        SCOPED_TRACE(mountPoint);
        const std::string dataset = pool().name() + "/new";
        EXPECT_EQ(create(dataset, {"host2"}, mountPoint),
                  failed_reply("Failed to create share " + dataset + " due to: mountPoint [" + mountPoint +
                               refusal));
        EXPECT_EQ(
            call_method("UpdateShare", input(value("dataset", other) + value("mountPoint", mountPoint))),
            failed_reply("Failed to update share " + other + " due to: mountPoint [" + mountPoint + refusal));
        EXPECT_EQ(exports_without_row(database_path()), "");
        const std::vector<std::string> folders = exported_folders();
        EXPECT_EQ(std::count(folders.begin(), folders.end(), "/etc"), 0);
    }
    // Nothing was made or changed.
    EXPECT_EQ(ShareInfoListToXml(database::LoadShares(database_path())), shares);
    EXPECT_EQ(DatasetInfoListToXml(database::LoadDatasets(database_path())), rows);
    EXPECT_EQ(zfsstandin::run_tool(zfsstandin::kRealZfs,
                                   {"list", "-H", "-o", "name,mountpoint", "-r", pool().name()})
                  .out,
              datasets);
    EXPECT_TRUE(exported_at_all(folder() + "/aA"));
}

TEST_F(ShareExportsSandboxTest, AHostExportfsCannotResolveFailsCreateShareNamingIt) {
    if (!inside()) {
        return;
    }
    struct Case {
        const char* name;
        std::vector<std::string> hosts;
    };
    // No network here: h1.example does not resolve; host1 does (the sandbox's /etc/hosts).
    const Case cases[] = {
        {"alone", {"h1.example"}},
        {"with a good host", {"host1", "h1.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dataset = pool().name() + "/s" + std::to_string(&c - cases);
        const std::string mountPoint = folder() + "/" + dataset.substr(pool().name().size() + 1);
        const std::string reply = create(dataset, c.hosts, mountPoint);
        const std::string prefix = "Failed to create share " + dataset + " due to: ";
        if (test_support::output(reply, "succeeded") != "false") {
            ADD_FAILURE() << "reported exported: " << reply << "\nexportfs lists:\n"
                          << zfsstandin::run_tool("/usr/sbin/exportfs", {"-s"}).out;
            continue;
        }
        const std::string message = test_support::output(reply, "errorMessage");
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_NE(
            message.find("NFS client [h1.example] for path [" + mountPoint + "] is not exported after ["),
            std::string::npos)
            << message;
        EXPECT_NE(message.find("stdErr: [exportfs: Failed to resolve h1.example]"), std::string::npos)
            << message;
        EXPECT_NE(message.find("--tr:Failed to export directory"), std::string::npos) << message;
        EXPECT_EQ(exports_without_row(database_path()), "");
        // The share went with what the call made for it: no row, no dataset, so that the call
        // can be made again.
        EXPECT_FALSE(database::LoadShare(dataset, database_path()).has_value());
        EXPECT_FALSE(database::LoadDataset(dataset, database_path()).has_value());
        EXPECT_FALSE(zfsstandin::run_tool(zfsstandin::kRealZfs, {"list", "-H", "-o", "name", dataset})
                         .status.succeeded());
    }
}

}  // namespace share_exports
}  // namespace
