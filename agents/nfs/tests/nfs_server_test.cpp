// The NFS server's version list read from a versions file of the test's own,
// and its form in the "GetNfsServerInfo" reply.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/nfs/nfs_mtl_commands_dispatcher.h"
#include "agents/nfs/nfs_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using nfssupport::CNfsServer;
using nfssupport::NfsVersionMap;
using test_support::what_of;

class NfsServerVersions : public ::testing::Test {
protected:
    std::string file() const { return folder_.path() + "/versions"; }
    void write(const std::string& text) const { std::ofstream(file()) << text; }

private:
    test_support::temp_folder_t folder_{"kavor nfsd"};

protected:
    // The versions only: no service manager is needed for them.
    CNfsServer server{std::shared_ptr<servicemgrlib::IServiceManager>(), folder_.path() + "/versions"};
};

TEST_F(NfsServerVersions, ReadsSignedVersionsOfTheFirstLine) {
    struct Case {
        std::string text;
        NfsVersionMap expected;
    };
    const Case cases[] = {
        {"-2 +3 +4 +4.1 +4.2\n",
         {{SVersion(2, 0, 0, 0), false},
          {SVersion(3, 0, 0, 0), true},
          {SVersion(4, 0, 0, 0), true},
          {SVersion(4, 1, 0, 0), true},
          {SVersion(4, 2, 0, 0), true}}},
        {"+4  \t-4   \n+3\n", {{SVersion(4, 0, 0, 0), false}}},
        {"\n", {}},
        {"+4.1", {{SVersion(4, 1, 0, 0), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        EXPECT_EQ(server.GetVersions(), c.expected);
    }
}

TEST_F(NfsServerVersions, RefusesBadEntriesAndKeepsTheEarlierMap) {
    write("+3\n");
    server.LoadVersions();
    struct Case {
        std::string text;
        std::string what;
    };
    const Case cases[] = {
        {"+3 4.1\n",
         "Invalid boolean value in NFS version entry "
         "[4.1]\n--tr:Failed to get NFS versions."},
        {"+3 +\n",
         "Unable to parse NFS version entry [+]\n--tr:Failed to get "
         "NFS versions."},
        {"", "Unable to read [" + file() + "]\n--tr:Failed to get NFS versions."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        EXPECT_EQ(what_of([&] { server.LoadVersions(); }), c.what);
    }
    write("+3 +x\n");
    EXPECT_NE(what_of([&] { server.GetVersions(); }).find("Failed to get NFS versions."), std::string::npos);
    std::remove(file().c_str());
    EXPECT_EQ(what_of([&] { server.GetVersions(); }),
              "File [" + file() + "] not found\n--tr:Failed to get NFS versions.");
}

TEST(NfsVersions, AreWrittenAsMajorAndMinorInVersionOrder) {
    const auto args = nfssupport::WriteNfsVersions(
        {{SVersion(4, 1, 0, 0), true}, {SVersion(2, 0, 0, 0), false}, {SVersion(4, 0, 7, 0), true}});
    std::vector<std::pair<std::string, bool>> written;
    const auto list = args->GetMtlArgsArray("versions");
    for (const auto& one : *list) {
        written.emplace_back(one->GetString("version"), one->GetBoolean("support"));
    }
    EXPECT_EQ(written, (std::vector<std::pair<std::string, bool>>{{"2", false}, {"4", true}, {"4.1", true}}));
    EXPECT_TRUE(nfssupport::WriteNfsVersions({})->GetMtlArgsArray("versions")->empty());
}

}  // namespace
