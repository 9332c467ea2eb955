// The README's table of where the service's files are names the exports file the NFS agent
// writes and the backup it keeps, and no other file in that row (the other rows:
// service/application/tests/file_paths_readme_test.cpp).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/nfs/export_fs.h"
#include "tests/support/file_text.h"
#include "tests/support/markdown_table.h"

namespace {

TEST(ExportFsReadme, TheFilesTableNamesTheExportsFileAndItsBackup) {
    const nfssupport::CExportFs exports;
    const std::string expected = "\"" + exports.GetExportsFile() +
                                 "\", the one before each change kept as \"" + exports.GetBackupFile() + "\"";
    std::vector<std::string> found;
    for (const std::vector<std::string>& cells : test_support::markdown_table_rows(
             test_support::read_file(std::string(KAVOR_SOURCE_ROOT) + "/README.md"),
             "### Where its files are")) {
        if (!cells.empty() && cells[0] == "NFS exports") {
            ASSERT_EQ(cells.size(), 3u);
            found.push_back(cells[1] + " | " + cells[2]);
        }
    }
    EXPECT_EQ(found, std::vector<std::string>{expected + " | fixed"});
}

}  // namespace
