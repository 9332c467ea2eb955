// The export table keeper on the real exportfs (behind the recording pass-through) and the
// sandbox's own /etc/exports: which runs each operation makes, what the file holds afterwards,
// and the requests refused before any run.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "agents/nfs/export_fs.h"
#include "agents/nfs/nfs_export_line.h"
#include "agents/nfs/tests/sandbox_folder.h"
#include "tests/support/crash_log_text.h"
#include "tests/support/sandbox.h"
#include "tests/support/stand_ins.h"
#include "tests/support/what_of.h"

namespace {

using nfssupport::CExportFs;
using test_support::make_folder;
using test_support::read_file;
using test_support::stand_ins_t;
using test_support::what_of;
using calls_t = stand_ins_t::call_list_t;

const char kExports[] = "/etc/exports";
// What exportfs reports for a client exported without options.
const char kDefaultOptions[] = "hide,no_all_squash,no_subtree_check,ro,root_squash,sec=sys,sync,wdelay";

test_support::sandbox_options_t recorded_exportfs() {
    test_support::sandbox_options_t options;
    options.recorded_tools = {"exportfs"};
    return options;
}

std::vector<std::string> clients_of(const nfs_export_points_t& points, const std::string& path) {
    std::vector<std::string> clients;
    for (const SNfsExportPoint& point : points) {
        if (point.path == path) {
            for (const SNfsClientEntry& entry : point.clients) {
                clients.push_back(entry.client);
            }
        }
    }
    return clients;
}

class ExportFsSandbox : public ::testing::Test {
protected:
    stand_ins_t stand_ins() const { return stand_ins_t(); }
    calls_t exportfs_calls() const { return stand_ins().calls_of("exportfs"); }
};

TEST_F(ExportFsSandbox, ExportDirOfANewPathAddsEachClientThenRewritesTheFile) {
    if (!test_support::in_sandbox(recorded_exportfs())) {
        return;
    }
    const std::string path = make_folder("my data");
    const std::string old_file = read_file(kExports);
    CExportFs exports;
    exports.ExportDir({path, {{"host1", {}}, {"host2", {}}}});

    // Each add is read back: exportfs exits 0 also for a client it did not export.
    EXPECT_EQ(exportfs_calls(), (calls_t{{"exportfs", "-s"},
                                         {"exportfs", "-s"},
                                         {"exportfs", "host1:" + path},
                                         {"exportfs", "-s"},
                                         {"exportfs", "-s"},
                                         {"exportfs", "host2:" + path},
                                         {"exportfs", "-s"},
                                         {"exportfs", "-s"}}));
    const nfs_export_points_t running = exports.ListExports();
    ASSERT_EQ(running.size(), 1u);
    std::vector<std::string> clients = clients_of(running, path);
    ASSERT_EQ(clients.size(), 2u);
    // The file is the running table in exportfs's order, the options in name order, the path
    // quoted for its blank, no line feed at the end.
    const std::string file = read_file(kExports);
    EXPECT_EQ(file, "\"" + path + "\" " + clients[0] + "(" + kDefaultOptions + ") " + clients[1] + "(" +
                        kDefaultOptions + ")");
    EXPECT_EQ(read_file(std::string(kExports) + ".backup"), old_file);

    // The same request again: exportfs reports options the request does not hold, so each client
    // is removed and added again.
    stand_ins().clear_calls();
    exports.ExportDir({path, {{"host1", {}}, {"host2", {}}}});
    EXPECT_EQ(exportfs_calls().size(), 12u);
    // With exactly the running entries nothing changes and the matching file stays as it is.
    stand_ins().clear_calls();
    exports.ExportDir(exports.ListExports()[0]);
    EXPECT_EQ(exportfs_calls(), (calls_t{{"exportfs", "-s"}, {"exportfs", "-s"}, {"exportfs", "-s"}}));
    EXPECT_EQ(read_file(kExports), file);
}

TEST_F(ExportFsSandbox, ExportDirReplacesTheClientSetOfARunningPath) {
    if (!test_support::in_sandbox(recorded_exportfs())) {
        return;
    }
    const std::string path = make_folder("share");
    CExportFs exports;
    exports.ExportDir({path, {{"host1", {}}, {"host2", {}}}});
    SNfsClientEntry host2 = exports.ListExports()[0].clients[0];
    if (host2.client != "host2") {
        host2 = exports.ListExports()[0].clients[1];
    }
    stand_ins().clear_calls();
    // host2 exactly as it runs stays; host1 goes; host3 comes with its options.
    exports.ExportDir({path, {host2, {"host3", {{"rw", ""}}}}});
    EXPECT_EQ(exportfs_calls(), (calls_t{{"exportfs", "-s"},
                                         {"exportfs", "-s"},
                                         {"exportfs", "-u", "host1:" + path},
                                         {"exportfs", "-s"},
                                         {"exportfs", "-o", "rw", "host3:" + path},
                                         {"exportfs", "-s"},
                                         {"exportfs", "-s"}}));
    const nfs_export_points_t running = exports.ListExports();
    EXPECT_EQ(read_file(kExports), FormatNfsExportLine(running.at(0)));
    EXPECT_NE(read_file(kExports).find("host3(hide,no_all_squash,no_subtree_check,root_squash,rw,"),
              std::string::npos);
}

TEST_F(ExportFsSandbox, UnexportAndRemoveRunOnlyForWhatIsServed) {
    if (!test_support::in_sandbox(recorded_exportfs())) {
        return;
    }
    const std::string a = make_folder("a");
    const std::string b = make_folder("b");
    CExportFs exports;
    exports.ExportDir({a, {{"host1", {}}, {"192.0.2.4", {}}}});
    exports.ExportDir({b, {{"10.0.0.0/8", {}}}});
    stand_ins().clear_calls();

    // Not served: no change, only the listings.
    exports.RemoveClientEntry(a, "host3");
    exports.UnexportDir(make_folder("c"));
    EXPECT_EQ(exportfs_calls(),
              (calls_t{{"exportfs", "-s"}, {"exportfs", "-s"}, {"exportfs", "-s"}, {"exportfs", "-s"}}));

    stand_ins().clear_calls();
    exports.UnexportDir(a);
    const calls_t calls = exportfs_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].size(), 4u);
    EXPECT_EQ(calls[1][1], "-u");
    EXPECT_EQ(clients_of(exports.ListExports(), a).size(), 0u);
    EXPECT_EQ(read_file(kExports), "" + b + " 10.0.0.0/8(" + kDefaultOptions + ")");

    exports.RemoveClientEntry(b, "10.0.0.0/8");
    EXPECT_TRUE(exports.ListExports().empty());
    EXPECT_EQ(read_file(kExports), "");

    // -ua leaves the file as it is; the next change brings it in line.
    exports.ExportDir({a, {{"host1", {}}}});
    exports.UnexportAll();
    EXPECT_TRUE(exports.ListExports().empty());
    EXPECT_NE(read_file(kExports), "");
    exports.ExportAll();
    EXPECT_EQ(clients_of(exports.ListExports(), a), (std::vector<std::string>{"host1"}));
}

TEST_F(ExportFsSandbox, RefusesInjectedPathsAndClientsBeforeAnyRun) {
    if (!test_support::in_sandbox(recorded_exportfs())) {
        return;
    }
    const std::string path = make_folder("q");
    make_folder("q\\101");
    make_folder("q\\057..\\057..\\057..\\057..\\057etc");
    const std::string old_file = read_file(kExports);
    CExportFs exports;
    const SNfsExportPoint requests[] = {
        {path + "\" *(rw,no_root_squash) \"z", {{"host1", {}}}},
        // exportfs would read these as octal escapes: "<path>A", and "/etc" from below TMPDIR.
        {path + "\\101", {{"host1", {}}}},
        {path + "\\057..\\057..\\057..\\057..\\057etc", {{"host1", {}}}},
        {path, {{"", {}}}},
        {path, {{"-ua", {}}}},
        {path, {{"a b", {}}}},
        {path, {{"host1", {}}, {"host2(rw)", {}}}},
        // exportfs would export "/etc:<path>" to 127.0.0.1.
        {path, {{"127.0.0.1:/etc", {}}}},
    };
    for (const SNfsExportPoint& request : requests) {
        SCOPED_TRACE(DescribeNfsExportPoint(request));
        const std::string what = what_of([&] { exports.ExportDir(request); });
        EXPECT_EQ(what.substr(0, 8), "Invalid ") << what;
        EXPECT_NE(what.find("\n--tr:Failed to export NFS share ["), std::string::npos) << what;
    }
    EXPECT_EQ(exportfs_calls(), calls_t{});
    EXPECT_EQ(read_file(kExports), old_file);
}

TEST_F(ExportFsSandbox, AMissingFileFailsAfterTheExportAndIsNotCreated) {
    if (!test_support::in_sandbox(recorded_exportfs())) {
        return;
    }
    const std::string path = make_folder("d");
    // The keeper's own file is missing: the export is added, the synchronisation fails.
    const std::string file = std::string(std::getenv("TMPDIR")) + "/exports";
    CExportFs exports("exportfs", file);
    const std::string what = what_of([&] { exports.ExportDir({path, {{"host1", {}}}}); });
    EXPECT_EQ(
        what,
        "Unable to open file [" + file +
            "]\n--tr:Failed to get NFS export points from config file.\n"
            "--tr:Failed to sync NFS runtime config to config file.\n--tr:Failed to export NFS share [" +
            path + "].");
    EXPECT_NE(::access(file.c_str(), F_OK), 0);
    EXPECT_EQ(clients_of(exports.ListExports(), path), (std::vector<std::string>{"host1"}));

    // Debian's exportfs itself reads /etc/exports for every change and refuses without it.
    ASSERT_EQ(::unlink(kExports), 0);
    CExportFs system;
    const std::string refused = what_of([&] { system.ExportDir({path, {{"host2", {}}}}); });
    EXPECT_NE(refused.find("stdErr: [exportfs: can't open /etc/exports for reading]"), std::string::npos)
        << refused;
    EXPECT_NE(::access(kExports, F_OK), 0);
}

TEST_F(ExportFsSandbox, AFailedRunReportsItsCommandCodeAndOutput) {
    if (!test_support::in_sandbox(recorded_exportfs())) {
        return;
    }
    stand_ins().fail("exportfs", "-ua", 1, "exportfs: could not open /var/lib/nfs/.etab.lock\n");
    CExportFs exports;
    EXPECT_EQ(what_of([&] { exports.UnexportAll(); }),
              "Failed to run command [exportfs -ua], error code: [1], stdOut: [], stdErr: [exportfs: could "
              "not open "
              "/var/lib/nfs/.etab.lock]\n--tr:Failed to unexport all NFS shares.");
    stand_ins().make_absent("exportfs");
    const std::string what = what_of([&] { exports.ListExports(); });
    EXPECT_EQ(what.substr(0, what.find("stdErr")),
              "Failed to run command [exportfs -s], error code: [2], stdOut: [], ")
        << what;
    EXPECT_NE(what.find("Failed to execute [exportfs] in child process (errno: 2)"), std::string::npos)
        << what;
}

}  // namespace
