// The README's table of where the service's files are ("### Where its files are") names the paths
// and names the code uses, row by row, and no path the code does not use. The row of the NFS
// exports is the NFS agent's and held by its tests (agents/nfs/tests/export_fs_readme_test.cpp).
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/application/service_application.h"
#include "service/certs/cert_storage.h"
#include "service/commanders/nfs_commander.h"
#include "service/commanders/zfs_commander.h"
#include "service/config/service_config.h"
#include "service/installer/service_commander.h"
#include "tests/support/file_text.h"
#include "tests/support/markdown_table.h"

namespace {

using app = CServiceApplication;

// What the code expects of one table row. It is held in a map whose key is the row's first cell,
// which must match letter for letter.
struct row_t {
    std::vector<std::string> names;  // each in the path cell, as written there
    std::string set_by;              // the start of the "set by" cell
};

// Takes the default from the service's own settings list, so a changed default fails the test
// until the README follows. An unknown key is reported with ADD_FAILURE, which does not leave the
// function; FAIL contains a plain return and would not compile in a function that returns a value.
std::string setting_default(const std::string& key) {
    for (const CServiceConfig::setting_t& setting : CServiceConfig::Settings()) {
        if (setting.key == key) {
            return setting.default_text;
        }
    }
    ADD_FAILURE() << "the service reads no setting " << key;
    return "";
}

// What the code says, per row of the table.
std::map<std::string, row_t> code_rows() {
    const std::string folder = app::kProgramFolder;
    const std::string scripts = app::kScriptsDirectoryName;
    const std::string service = app::kServiceName;
    // The quotes inside a name tie the check to the whole path: "/run/a.pid" with its quotes is
    // not found in "/run/a.pid.old". Names without quotes, such as cert.pem, may stand anywhere in
    // the path cell.
    return {
        {"programs",
         {{"\"" + folder + "/" + service + "\"", "\"" + commanders::zfs::GetZfsAgentPath() + "\"",
           "\"" + commanders::nfs::GetNfsAgentPath() + "\""},
          "fixed"}},
        {"settings file",
         {{"\"" + std::string(app::kConfigurationFileName) + "\"",
           "\"" + folder + "/" + app::kConfigurationFileName + "\""},
          "the directory of the executable"}},
        {"unit file and init script that --install copies",
         {{scripts + "/" + service + ".service", scripts + "/" + service},
          "the directory of the executable"}},
        {"database (SQLite)", {{"\"" + setting_default("DatabasePath") + "\""}, "DatabasePath"}},
        {"certificate store",
         {{"\"" + std::string(CCertStorage::kDefaultDirectory) + "\"", "cert.pem", "key.pem", "cert.p12",
           "client/cert_<guid>.pem", "pregenerated/", "\"" + std::string(CCertStorage::kGroupName) + "\""},
          "fixed"}},
        {"logs",
         {{"\"" + setting_default("BaseLogPath") + "\"", app::kServiceLogName, app::kSupervisorLogName,
           app::kCliLogName, commanders::zfs::kZfsAgentLogName, commanders::nfs::kNfsAgentLogName},
          "BaseLogPath"}},
        {"pid files",
         {{"\"" + std::string(app::kServicePidFile) + "\"",
           "\"" + std::string(app::kSupervisorPidFile) + "\""},
          "fixed"}},
        {"installed unit or script",
         {{"\"" + std::string(kSystemdUnitDirectory) + service + ".service\"",
           "\"" + std::string(kInitdScriptDirectory) + service + "\""},
          "--install"}},
    };
}

// The quoted absolute paths of a cell: "/...".
std::set<std::string> quoted_paths(const std::string& cell) {
    // The paths keep their quotes, so they compare directly with the quoted names from code_rows.
    // As a set, a path written twice in a cell is reported once.
    std::set<std::string> paths;
    for (size_t at = cell.find("\"/"); at != std::string::npos; at = cell.find("\"/", at)) {
        const size_t end = cell.find('"', at + 1);
        // An opening quote that is never closed ends the search; the paths found before it are
        // still returned.
        if (end == std::string::npos) {
            break;
        }
        paths.insert(cell.substr(at, end - at + 1));
        // Moves past the closing quote so that it is not taken for the next opening one. In "/a",
        // "/b" the first path spans 0 to 3, the search resumes at 4 and finds the second at 6.
        at = end + 1;
    }
    return paths;
}

// What keeps the table and the code apart, one line each; empty when they agree.
std::vector<std::string> differences(const std::vector<std::vector<std::string>>& table,
                                     const std::map<std::string, row_t>& code) {
    // The order is fixed, and the tests compare the whole list: first the findings per row, in the
    // table's order, then the missing rows in the map's key order.
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const std::vector<std::string>& cells : table) {
        // Must come before cells[1] and cells[2] are read. A skipped row is not entered in `seen`,
        // so unless another row has its name, a row the code knows is also reported as missing.
        if (cells.size() != 3) {
            found.push_back("a row has " + std::to_string(cells.size()) + " cells");
            continue;
        }
        const std::string& what = cells[0];
        if (what == "NFS exports") {
            continue;  // the NFS agent's
        }
        // insert reports false in `second` when the name was there already. The repeated row is
        // still compared below, so its own mistakes are listed too.
        if (!seen.insert(what).second) {
            found.push_back("a second row for " + what);
        }
        const auto row = code.find(what);
        if (row == code.end()) {
            found.push_back("the row " + what + " names nothing of the code's");
            continue;
        }
        // Gathers the names for the opposite check below: this loop finds what the cell lacks, the
        // next one what it has too much of. Bare names land here as well but never match, since
        // quoted_paths returns only quoted text.
        std::set<std::string> known;
        for (const std::string& name : row->second.names) {
            if (cells[1].find(name) == std::string::npos) {
                found.push_back("the row " + what + " does not name " + name);
            }
            known.insert(name);
        }
        for (const std::string& path : quoted_paths(cells[1])) {
            if (known.count(path) == 0) {
                found.push_back("the row " + what + " names " + path + ", which the code does not use");
            }
        }
        // rfind with position 0 can match only at the start, so this tests a prefix: "BaseLogPath,
        // MaxLogSize" passes for BaseLogPath, while "see BaseLogPath" does not.
        if (cells[2].rfind(row->second.set_by, 0) != 0) {
            found.push_back("the row " + what + " is set by \"" + cells[2] + "\", not " + row->second.set_by);
        }
    }
    for (const auto& [what, row] : code) {
        if (seen.count(what) == 0) {
            found.push_back("no row for " + what);
        }
    }
    return found;
}

TEST(FilePathsReadme, TheTableNamesThePathsTheCodeUsesRowByRowAndNoOther) {
    const std::vector<std::vector<std::string>> table = test_support::markdown_table_rows(
        test_support::read_file(std::string(KAVOR_SOURCE_ROOT) + "/README.md"), "### Where its files are");
    // Stops here, because an empty table would otherwise give one "no row for" line per row of the
    // code and hide the real cause.
    ASSERT_FALSE(table.empty()) << "README.md has no table under \"### Where its files are\"";
    EXPECT_EQ(differences(table, code_rows()), std::vector<std::string>{});
}

// The check itself: a path changed on either side, a row missing or one too many each fail.
TEST(FilePathsReadme, TellsEachWayTheTableAndTheCodeDiffer) {
    // Made-up rows, so that this test depends neither on the README nor on the service's real
    // paths.
    const std::map<std::string, row_t> code{{"pid files", {{"\"/run/a.pid\"", "\"/run/b.pid\""}, "fixed"}},
                                            {"logs", {{"\"/var/log/x\"", "x.log"}, "BaseLogPath"}}};
    // The logs row stands under a different heading and has two cells. Were it read, the result
    // would hold "a row has 2 cells"; instead logs counts as missing.
    const std::string table_text =
        "### Where its files are\n\n| what | path | set by |\n| --- | --- | --- |\n"
        "| pid files | \"/run/a.pid\", \"/run/c.pid\" | fixed |\n"
        "| spool | \"/var/spool/x\" | fixed |\n"
        "| NFS exports | \"/etc/exports\" | fixed |\n"
        "\n### Certificates\n\n| task | command |\n| --- | --- |\n| logs | \"/var/log/x\" x.log |\n";
    EXPECT_EQ(differences(test_support::markdown_table_rows(table_text, "### Where its files are"), code),
              (std::vector<std::string>{"the row pid files does not name \"/run/b.pid\"",
                                        "the row pid files names \"/run/c.pid\", which the code does not use",
                                        "the row spool names nothing of the code's", "no row for logs"}));
    // Differences in form that must pass: no blank line after the heading, other words between the
    // paths, and a "set by" cell that goes on after the expected start.
    EXPECT_EQ(differences(test_support::markdown_table_rows(
                              "### Where its files are\n| what | path | set by |\n|---|---|---|\n"
                              "| pid files | \"/run/a.pid\" and \"/run/b.pid\" | fixed: the pid's |\n"
                              "| logs | \"/var/log/x\": x.log | BaseLogPath, MaxLogSize |\n",
                              "### Where its files are"),
                          code),
              std::vector<std::string>{});
}

}  // namespace
