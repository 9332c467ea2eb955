// An export that exportfs entered in its table before it failed is taken out again, and IPv6
// clients in brackets go to exportfs and come back bare from `exportfs -s` and /etc/exports: the
// real exportfs on the sandbox's own table.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/nfs/export_fs.h"
#include "agents/nfs/tests/sandbox_folder.h"
#include "tests/support/file_text.h"
#include "tests/support/sandbox.h"
#include "tests/support/what_of.h"

namespace {

using nfssupport::CExportFs;
using test_support::make_folder;
using test_support::read_file;
using test_support::what_of;
using strings_t = std::vector<std::string>;

// In byte order: exportfs lists a path's clients in an order of its own.
strings_t clients_listed_for(const nfs_export_points_t& points, const std::string& path) {
    strings_t clients;
    for (const SNfsExportPoint& point : points) {
        if (point.path == path) {
            for (const SNfsClientEntry& entry : point.clients) {
                clients.push_back(entry.client);
            }
        }
    }
    std::sort(clients.begin(), clients.end());
    return clients;
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ExportFsHalfwaySandbox, AnAddWhoseExportfsFailsAfterEnteringTheClientTakesItOutAgain) {
    if (!test_support::in_sandbox({})) {
        return;
    }
    const std::string kept = make_folder("kept");
    const std::string path = make_folder("half way");
    // exportfs as it fails half-way: it enters the client, then exits 1 (as after a path it
    // could not stat); listings and unexports run as they are.
    const std::string program = make_folder("tools") + "/exportfs-half-way";
    test_support::write_file(program,
                             "#!/bin/sh\nexportfs \"$@\"\ncode=$?\ncase \"$1\" in -s|-u) exit $code;; esac\n"
                             "echo 'exportfs: failed after its table was written' >&2\nexit 1\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    CExportFs system;
    system.ExportDir({kept, {{"host2", {}}}});
    const std::string file = read_file("/etc/exports");

    CExportFs half_way(program);
    const std::string what = what_of([&] { half_way.ExportDir({path, {{"host1", {}}}}); });
    EXPECT_EQ(what.substr(0, what.find('\n')),
              "Failed to run command [" + program + " host1:" + path +
                  "], error code: [1], stdOut: [], stdErr: [exportfs: failed "
                  "after its table was written]")
        << what;
    EXPECT_TRUE(holds(what, "\n--tr:Failed to add NFS client entry [host1] for export point [" + path +
                                "] to runtime.\n--tr:Failed to export NFS share [" + path + "]."))
        << what;
    const nfs_export_points_t running = system.ListExports();
    EXPECT_EQ(clients_listed_for(running, path), strings_t{});
    EXPECT_EQ(clients_listed_for(running, kept), strings_t{"host2"});
    EXPECT_EQ(read_file("/etc/exports"), file);
}

TEST(ExportFsHalfwaySandbox, IPv6ClientsInBracketsAreExportedAndUnexportedAgain) {
    if (!test_support::in_sandbox({})) {
        return;
    }
    const std::string path = make_folder("six");
    CExportFs exports;
    exports.ExportDir({path, {{"[::1]", {}}, {"[fd00::]/64", {}}}});
    EXPECT_EQ(clients_listed_for(exports.ListExports(), path), (strings_t{"::1", "fd00::/64"}));
    EXPECT_EQ(clients_listed_for(exports.ReadExportsFile(), path), (strings_t{"::1", "fd00::/64"}));

    exports.UnexportDir(path);
    EXPECT_EQ(clients_listed_for(exports.ListExports(), path), strings_t{});
    EXPECT_EQ(clients_listed_for(exports.ReadExportsFile(), path), strings_t{});
}

}  // namespace
