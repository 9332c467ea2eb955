// The export table keeper's pure parts: reading a whole output or file, merging, validation, the
// checks of an export request and the list editing.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/nfs/export_fs.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::read_file;
using test_support::write_file;

using nfssupport::CExportFs;
using test_support::what_of;

TEST(ExportFs, ReadsAFileMergingLinesOfOnePath) {
    const CExportFs::strings_t lines{"# exports",       "",           "  /srv/a\th1(rw)  ", "/srv/b h2()",
                                     "/srv/a h3(ro)\n", "\t# comment"};
    const nfs_export_points_t points = CExportFs::ParseExportsFile(lines);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (SNfsExportPoint{"/srv/a", {{"h1", {{"rw", ""}}}, {"h3", {{"ro", ""}}}}}));
    EXPECT_EQ(points[0].clients[1].client, "h3");
    EXPECT_EQ(points[1], (SNfsExportPoint{"/srv/b", {{"h2", {}}}}));
    // exportfs output has its escapes decoded, the file not.
    EXPECT_EQ(CExportFs::ParseExportsOutput({"/srv/a\\040b h()"}).at(0).path, "/srv/a b");
    EXPECT_EQ(CExportFs::ParseExportsFile({"/srv/a\\040b h()"}).at(0).path, "/srv/a\\040b");
}

TEST(ExportFs, RefusesDuplicateClientsWithTheirChain) {
    EXPECT_EQ(what_of([] {
                  CExportFs::ParseExportsFile({"/srv/a h1()", "/srv/a h1(ro)"});
              }),
              "Found duplicate client entries [h1]\n--tr:Failed to merge NFS clients.\n--tr:Failed to merge "
              "NFS export "
              "points.\n--tr:Failed to parse NFS export points from config file.");
    EXPECT_EQ(what_of([] { CExportFs::ParseExportsOutput({"/srv/a h1() h1(ro)"}); }),
              "Found several entries for NFS client [h1]\n--tr:Failed to validate NFS client "
              "entries.\n--tr:Failed to "
              "validate NFS export point for path [/srv/a]\n--tr:Failed to validate NFS export "
              "points.\n--tr:Failed to "
              "parse NFS export points from stdout.");
    EXPECT_EQ(what_of([] {
                  CExportFs::ValidateExportPoints({{"/srv/a", {{"h", {}}}}, {"/srv/a", {{"g", {}}}}});
              }),
              "Found several entries for one NFS export point [/srv/a]\n--tr:Failed to validate NFS export "
              "points.");
    EXPECT_EQ(what_of([] { CExportFs::ValidateClients({}); }),
              "Empty NFS client list\n--tr:Failed to validate NFS client entries.");
}

TEST(ExportFs, RefusesRequestsThatWouldSayMoreThanAsked) {
    struct Case {
        SNfsExportPoint point;
        std::string what;
    };
    const Case cases[] = {
        {{"/srv/q\" *(rw,no_root_squash) \"z", {{"host1", {}}}},
         "Invalid NFS export path [/srv/q\" *(rw,no_root_squash) \"z]: it holds a double quote."},
        {{"srv/a", {{"host1", {}}}}, "Invalid NFS export path [srv/a]: it is not absolute."},
        {{"", {{"host1", {}}}}, "Invalid NFS export path []: it is not absolute."},
        {{"/srv/a\nb", {{"host1", {}}}},
         "Invalid NFS export path [/srv/a\nb]: it holds a byte outside the printable ASCII characters."},
        {{"/srv/a", {{"host1", {}}, {"", {}}}}, "Invalid NFS client [] for path [/srv/a]: it is empty."},
        {{"/srv/a", {{"-ua", {}}}}, "Invalid NFS client [-ua] for path [/srv/a]: it begins with \"-\"."},
        {{"/srv/a", {{"a b", {}}}},
         "Invalid NFS client [a b] for path [/srv/a]: it holds a blank or a control byte."},
        {{"/srv/a", {{"a\tb", {}}}},
         "Invalid NFS client [a\tb] for path [/srv/a]: it holds a blank or a control byte."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.path);
        EXPECT_EQ(what_of([&] { CExportFs::CheckExportRequest(c.point); }), c.what);
    }
    for (const std::string client : {"h(rw)", "h)", "h\"", "a,b"}) {
        SCOPED_TRACE(client);
        EXPECT_EQ(what_of([&] {
                      CExportFs::CheckExportRequest({"/srv/a", {{client, {}}}});
                  }),
                  "Invalid NFS client [" + client +
                      "] for path [/srv/a]: it holds \"(\", \")\", a double quote or \",\".");
    }
    // exportfs cuts "<client>:<path>" at the client's first ":" (outside brackets).
    for (const std::string client :
         {"127.0.0.1:/etc", "::1", "[::1]x", "[::1]/129", "[::1]/", "[not:v6]", "[::1]:/etc", "host:"}) {
        SCOPED_TRACE(client);
        EXPECT_EQ(what_of([&] {
                      CExportFs::CheckExportRequest({"/srv/a", {{client, {}}}});
                  }),
                  "Invalid NFS client [" + client +
                      "] for path [/srv/a]: it holds \":\" and is not an IPv6 address in brackets.");
    }
    CExportFs::CheckExportRequest({"/srv/my data",
                                   {{"*", {}},
                                    {"10.0.0.0/8", {}},
                                    {"@group", {}},
                                    {"host-1", {}},
                                    {"[::1]", {}},
                                    {"[fd00::]/64", {}},
                                    {"[::ffff:192.0.2.1]", {}}}});
}

TEST(ExportFs, EditsListsWithoutTouchingOtherPaths) {
    const nfs_export_points_t points{
        {"/a", {{"h1", {}}, {"h2", {}}}}, {"/b", {{"h1", {}}}}, {"/a", {{"h2", {}}}}};
    const SNfsClientEntry ro{"h2", {{"ro", ""}}};

    nfs_export_points_t updated = CExportFs::UpdateClientEntry("/a", ro, points);
    EXPECT_EQ(updated[0].clients[1].options, ro.options);
    EXPECT_TRUE(updated[2].clients[0].options.empty());
    updated = CExportFs::UpdateClientEntry("/c", ro, points);
    EXPECT_EQ(updated.back(), (SNfsExportPoint{"/c", {ro}}));

    updated = CExportFs::UpdateExportPoint({"/b", {ro}}, points);
    EXPECT_EQ(updated[1], (SNfsExportPoint{"/b", {ro}}));
    EXPECT_EQ(updated.size(), 3u);

    EXPECT_EQ(CExportFs::EraseExportPoint("/a", points), (nfs_export_points_t{points[1]}));
    // Points of the path left without entries go; the others stay.
    EXPECT_EQ(CExportFs::EraseClientEntry("/a", "h2", points),
              (nfs_export_points_t{{"/a", {{"h1", {}}}}, points[1]}));
}

TEST(ExportFs, SavesTheWholeFileAfterABackupKeepingItsMode) {
    test_support::temp_folder_t folder("kavor nfs exports");
    const std::string path = folder.path() + "/exports";
    write_file(path, "# old\n/old h()\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CExportFs exports("exportfs", path);

    exports.SaveExportsFile(
        {{"/srv/my data", {{"h1", {{"sync", ""}, {"rw", ""}}}}}, {"/srv/b", {{"h2", {}}}}});
    EXPECT_EQ(read_file(path), "\"/srv/my data\" h1(rw,sync)\n/srv/b h2()");
    EXPECT_EQ(read_file(path + ".backup"), "# old\n/old h()\n");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // A line that would say more than the table holds is never written.
    EXPECT_EQ(
        what_of([&] {
            exports.SaveExportsFile({{"/srv/a", {{"h", {{"rw) *(rw", ""}}}}}});
        }),
        "Invalid NFS client option [rw) *(rw] of client [h] for path [/srv/a]: it holds a blank, a control "
        "byte, \"(\", \")\", a double quote or \",\".\n--tr:Failed to save NFS export points to config "
        "file.");
    EXPECT_EQ(read_file(path), "\"/srv/my data\" h1(rw,sync)\n/srv/b h2()");
    EXPECT_EQ(what_of([&] {
                  exports.SaveExportsFile({{"/srv/q\" *(rw) \"z", {{"h", {}}}}});
              }),
              "Invalid NFS export path [/srv/q\" *(rw) \"z]: it holds a double quote.\n--tr:Failed to save "
              "NFS export "
              "points to config file.");

    // Without a file to back up nothing is written.
    const std::string missing = folder.path() + "/none";
    CExportFs none("exportfs", missing);
    EXPECT_NE(what_of([&] { none.SaveExportsFile({}); }), "<nothing thrown>");
    EXPECT_NE(::access(missing.c_str(), F_OK), 0);
}

}  // namespace
