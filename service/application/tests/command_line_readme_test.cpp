// The README's table of command-line options names every option kavortpx takes, with its short
// name, whether it takes a value and whether help shows it, and no option it does not take.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/program_options/options_description.hpp>

#include "service/application/service_application.h"
#include "tests/support/file_text.h"
#include "tests/support/markdown_table.h"
#include "tests/support/temp_folder.h"

namespace {

struct option_row_t {
    std::string short_name;  // "-h", or empty
    bool takes_value = false;
    bool shown_by_help = true;
    bool operator==(const option_row_t& other) const {
        return short_name == other.short_name && takes_value == other.takes_value &&
               shown_by_help == other.shown_by_help;
    }
};

std::ostream& operator<<(std::ostream& out, const option_row_t& row) {
    return out << "{short '" << row.short_name << "', " << (row.takes_value ? "a value" : "no value") << ", "
               << (row.shown_by_help ? "shown" : "hidden") << "}";
}

// Long name -> row, from the table under "### Command-line options" up to the next heading.
std::map<std::string, option_row_t> readme_options(const std::string& readme) {
    std::map<std::string, option_row_t> rows;
    std::istringstream in(readme);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) {
            inside = line == "### Command-line options";
            continue;
        }
        if (!inside || line.rfind("| ", 0) != 0) {
            continue;
        }
        const std::vector<std::string> cells = test_support::markdown_table_cells(line);
        if (cells.empty() || cells[0].rfind("-", 0) != 0 ||
            cells[0].find_first_not_of("-: ") == std::string::npos) {
            continue;  // the header and its rule
        }
        option_row_t row;
        std::string long_name;
        std::istringstream names(cells.at(0));
        std::string word;
        while (names >> word) {
            if (!word.empty() && word.back() == ',') {
                word.pop_back();
            }
            if (word.rfind("--", 0) == 0 && long_name.empty()) {
                long_name = word.substr(2);
            } else if (word.size() == 2 && word[0] == '-') {
                row.short_name = word;
            }
        }
        row.shown_by_help = cells.at(0).find("not shown by --help") == std::string::npos;
        row.takes_value = cells.size() > 1 && !cells[1].empty();
        EXPECT_TRUE(rows.emplace(long_name, row).second) << "a second row for --" << long_name;
    }
    return rows;
}

// Long name -> row, from the program's two descriptions.
std::map<std::string, option_row_t> program_options() {
    const test_support::temp_folder_t folder("kavor options table");
    service_application_options_t options;
    options.configuration_path = folder.path() + "/KavorTpxConfig";
    const CServiceApplication application("kavortpx", options);
    std::map<std::string, option_row_t> rows;
    for (const auto* description : {&application.GetVisibleOptions(), &application.GetHiddenOptions()}) {
        for (const auto& option : description->options()) {
            option_row_t row;
            const std::string shown = option->format_name();  // "-h [ --help ]" or "--run-service"
            if (shown.rfind("--", 0) != 0) {
                row.short_name = shown.substr(0, 2);
            }
            row.takes_value = option->semantic()->max_tokens() > 0;
            row.shown_by_help = description == &application.GetVisibleOptions();
            rows.emplace(option->long_name(), row);
        }
    }
    return rows;
}

TEST(CommandLineReadme, TheOptionsTableHasARowPerOptionAsTheProgramTakesItAndNoOther) {
    const std::map<std::string, option_row_t> table =
        readme_options(test_support::read_file(std::string(KAVOR_SOURCE_ROOT) + "/README.md"));
    ASSERT_FALSE(table.empty()) << "README.md has no table under \"### Command-line options\"";
    const std::map<std::string, option_row_t> program = program_options();
    for (const auto& [name, row] : program) {
        const auto found = table.find(name);
        if (found == table.end()) {
            ADD_FAILURE() << "kavortpx takes --" << name
                          << ", and the README's options table has no row for it";
        } else {
            EXPECT_EQ(found->second, row) << "the README's row of --" << name;
        }
    }
    for (const auto& [name, row] : table) {
        EXPECT_EQ(program.count(name), 1u)
            << "the README's options table names --" << name << ", which kavortpx does not take";
    }
}

// The check itself: rows read as the program's options, and a row that says otherwise differs.
TEST(CommandLineReadme, ATableRowIsReadAsItsNamesItsValueAndWhetherHelpShowsIt) {
    const std::map<std::string, option_row_t> table = readme_options(
        "### Command-line options\n\n| option | value | what it does |\n| --- | --- | --- |\n"
        "| `-i`, `--install` | port | installs |\n| `--purgedb` (not shown by `--help`) | | purges |\n"
        "| `--get-port` | | prints |\n\n### Next\n\n| `--not-read` | | |\n");
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at("install"), (option_row_t{"-i", true, true}));
    EXPECT_EQ(table.at("purgedb"), (option_row_t{"", false, false}));
    EXPECT_EQ(table.at("get-port"), (option_row_t{"", false, true}));
    EXPECT_EQ(program_options().at("install"), (option_row_t{"-i", true, true}));
}

}  // namespace
