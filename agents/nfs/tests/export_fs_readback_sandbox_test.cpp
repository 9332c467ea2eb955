// The export table keeper checks what exportfs did, not only its exit code: Debian's exportfs
// exits 0 without exporting anything for a client name it cannot resolve (here every name outside
// the sandbox's /etc/hosts, as there is no network).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/nfs/export_fs.h"
#include "agents/nfs/nfs_export_line.h"
#include "agents/nfs/tests/sandbox_folder.h"
#include "tests/support/file_text.h"
#include "tests/support/sandbox.h"
#include "tests/support/what_of.h"

namespace {

// The clients exportfs lists for `path`, in its order.
std::vector<std::string> running_clients_of(nfssupport::CExportFs& exports, const std::string& path) {
    std::vector<std::string> clients;
    for (const SNfsExportPoint& point : exports.ListExports()) {
        if (point.path == path) {
            for (const SNfsClientEntry& entry : point.clients) {
                clients.push_back(entry.client);
            }
        }
    }
    return clients;
}

std::string unresolved_failure(const std::string& client, const std::string& path) {
    return "NFS client [" + client + "] for path [" + path + "] is not exported after [exportfs -o rw " +
           client + ":" + path + "], which exited with 0; stdErr: [exportfs: Failed to resolve " + client +
           "]\n--tr:Failed to add NFS client entry [" + client + "] for export point [" + path +
           "] to runtime.\n--tr:Failed to export NFS share [" + path + "].";
}

TEST(ExportFsReadbackSandbox, AClientExportfsDoesNotExportFailsTheCallNamingIt) {
    if (!test_support::in_sandbox()) {
        return;
    }
    struct Case {
        const char* name;
        std::vector<std::string> clients;
        std::vector<std::string> running;  // for the path afterwards
    };
    const Case cases[] = {
        {"alone", {"h1.example"}, {}},
        {"after a good host", {"host1", "h1.example"}, {"host1"}},
        // Nothing is rolled back and later clients are not tried.
        {"before a good host", {"h1.example", "host1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test_support::make_folder(std::string("unresolved ") + c.name);
        const std::string old_file = test_support::read_file("/etc/exports");
        SNfsExportPoint request{path, {}};
        for (const std::string& client : c.clients) {
            request.clients.push_back(SNfsClientEntry{client, {{"rw", ""}}});
        }
        nfssupport::CExportFs exports;
        EXPECT_EQ(test_support::what_of([&] { exports.ExportDir(request); }),
                  unresolved_failure("h1.example", path));
        EXPECT_EQ(running_clients_of(exports, path), c.running);
        // A failed change leaves /etc/exports alone.
        EXPECT_EQ(test_support::read_file("/etc/exports"), old_file);
    }
}

TEST(ExportFsReadbackSandbox, AClientListedUnderItsCanonicalNameCountsAsExported) {
    if (!test_support::in_sandbox()) {
        return;
    }
    // exportfs lists a host by the first name of its /etc/hosts line, in lower case.
    const std::string path = test_support::make_folder("canonical");
    nfssupport::CExportFs exports;
    exports.ExportDir({path, {{"HOST2", {}}, {"192.0.2.3", {}}}});
    EXPECT_EQ(running_clients_of(exports, path).size(), 2u);
    EXPECT_NE(test_support::read_file("/etc/exports").find(path + " "), std::string::npos);
}

}  // namespace
