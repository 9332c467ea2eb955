// The README's table of settings names every key the service reads from its settings file, with
// the default the code uses and the range it takes, and no key it does not read.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/config/service_config.h"
#include "tests/support/file_text.h"
#include "tests/support/markdown_table.h"

namespace {

// Key -> default of the table under "## Settings" (its first two columns), up to the next
// heading; with `values`, key -> its third column ("Unit or values").
std::map<std::string, std::string> readme_settings(const std::string& readme,
                                                   std::map<std::string, std::string>* values = nullptr) {
    std::map<std::string, std::string> rows;
    std::istringstream in(readme);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == "## Settings";
            continue;
        }
        if (!inside || line.rfind("| ", 0) != 0) {
            continue;
        }
        const std::vector<std::string> cells = test_support::markdown_table_cells(line);
        if (cells.size() < 2 || cells[0] == "Key" || cells[0].find_first_not_of("-: ") == std::string::npos) {
            continue;  // the header and its rule
        }
        EXPECT_TRUE(rows.emplace(cells[0], cells[1]).second) << "a second row for " << cells[0];
        if (values != nullptr && cells.size() > 2) {
            (*values)[cells[0]] = cells[2];
        }
    }
    return rows;
}

TEST(ServiceConfigReadme, TheSettingsTableHasARowPerKeyWithTheCodesDefaultAndNoOtherRow) {
    const std::map<std::string, std::string> rows =
        readme_settings(test_support::read_file(std::string(KAVOR_SOURCE_ROOT) + "/README.md"));
    ASSERT_FALSE(rows.empty()) << "README.md has no table under \"## Settings\"";
    std::map<std::string, std::string> code;
    for (const CServiceConfig::setting_t& setting : CServiceConfig::Settings()) {
        code.emplace(setting.key, setting.default_text);
    }
    for (const auto& [key, default_text] : code) {
        const auto row = rows.find(key);
        if (row == rows.end()) {
            ADD_FAILURE() << "the service reads " << key << " (default " << default_text
                          << "), and the README's settings table has no row for it";
        } else {
            EXPECT_EQ(row->second, default_text) << "the README's default of " << key;
        }
    }
    for (const auto& [key, default_text] : rows) {
        EXPECT_TRUE(code.count(key) == 1)
            << "the README's settings table names " << key << ", which the service does not read";
    }
}

TEST(ServiceConfigReadme, TheSettingsTableSaysTheRangeOfEachNumber) {
    std::map<std::string, std::string> values;
    readme_settings(test_support::read_file(std::string(KAVOR_SOURCE_ROOT) + "/README.md"), &values);
    for (const CServiceConfig::setting_t& setting : CServiceConfig::Settings()) {
        if (!setting.range_text.empty()) {
            EXPECT_NE(values[setting.key].find(setting.range_text), std::string::npos)
                << "the README's values of " << setting.key << " (\"" << values[setting.key]
                << "\") do not say the range the service takes, " << setting.range_text;
        }
    }
}

// The check itself: a table of a README that missed a key, or gave it another default, fails.
TEST(ServiceConfigReadme, ATableRowIsReadAsItsKeyAndDefault) {
    const std::map<std::string, std::string> rows = readme_settings(
        "## Settings\n\n| Key | Default | Unit | What |\n|---|---|---|---|\n"
        "| `ServicePort` | `6960` | port | the port |\n| `DefaultZfsPool` | (empty) | a pool | \\| piped |\n"
        "## Security\n| `NotASetting` | 1 | | |\n");
    EXPECT_EQ(rows,
              (std::map<std::string, std::string>{{"ServicePort", "6960"}, {"DefaultZfsPool", "(empty)"}}));
}

}  // namespace
