// docs/calls.md has one section per method of the dispatcher's table, named as registered, each
// with a tpx-call line that calls it, and no section for a method the table lacks.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/file_text.h"

namespace {

std::string calls_reference() {
    return test_support::read_file(std::string(KAVOR_SOURCE_ROOT) + "/docs/calls.md");
}

std::vector<std::string> dispatcher_methods() {
    std::vector<std::string> names;
    for (const std::wstring& name : mtl::CServiceMtlInvokeDispatcher().MethodNames()) {
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

// Method name -> the text of its section: each "### " heading under "## The methods", up to the
// next heading.
std::multimap<std::string, std::string> method_sections(const std::string& reference) {
    std::multimap<std::string, std::string> sections;
    std::istringstream in(reference);
    std::string line;
    bool methods = false;
    auto current = sections.end();
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            methods = line == "## The methods";
            current = sections.end();
        } else if (methods && line.rfind("### ", 0) == 0) {
            current = sections.emplace(line.substr(4), std::string());
        } else if (current != sections.end()) {
            current->second += line + "\n";
        }
    }
    return sections;
}

// What keeps the reference and the table apart, one line each; empty when they agree.
std::vector<std::string> differences(const std::string& reference, const std::vector<std::string>& methods) {
    std::vector<std::string> found;
    const std::multimap<std::string, std::string> sections = method_sections(reference);
    const std::set<std::string> table(methods.begin(), methods.end());
    for (const std::string& method : table) {
        const size_t count = sections.count(method);
        if (count != 1) {
            found.push_back("the method " + method + " has " + std::to_string(count) + " sections");
        }
    }
    for (const auto& [name, text] : sections) {
        if (table.count(name) == 0) {
            found.push_back("the section " + name + " names no method of the table");
            continue;
        }
        bool called = false;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const bool call_line = line.rfind("    tpx-call ...", 0) == 0;
            called = called || (call_line && (line + " ").find(" " + name + " ") != std::string::npos);
        }
        if (!called) {
            found.push_back("the section " + name + " has no tpx-call line that calls it");
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(ServiceCallsReference, HasOneSectionPerMethodOfTheDispatcherAndNoOther) {
    const std::vector<std::string> methods = dispatcher_methods();
    ASSERT_FALSE(methods.empty());
    EXPECT_EQ(joined(differences(calls_reference(), methods)), "");
}

// The check itself, on the reference as it stands: a section taken out, a method added to the
// table, a section renamed, a call line that calls another method.
TEST(ServiceCallsReference, TellsEachWayTheReferenceAndTheTableDiffer) {
    const std::string reference = calls_reference();
    const std::vector<std::string> methods = dispatcher_methods();

    const size_t begin = reference.find("### RescanRequired\n");
    const size_t end = reference.find("### DeleteSnapshot\n");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(joined(differences(reference.substr(0, begin) + reference.substr(end), methods)),
              "the method RescanRequired has 0 sections\n");

    std::vector<std::string> more = methods;
    more.push_back("CloneShare");
    EXPECT_EQ(joined(differences(reference, more)), "the method CloneShare has 0 sections\n");

    std::string renamed = reference;
    renamed.replace(reference.find("### EnumShares\n"), 14, "### EnumAllShares");
    EXPECT_EQ(
        joined(differences(renamed, methods)),
        "the method EnumShares has 0 sections\nthe section EnumAllShares names no method of the table\n");

    std::string miscalled = reference;
    miscalled.replace(miscalled.find("    tpx-call ... EnumShares\n"), 27, "    tpx-call ... GetVersion");
    EXPECT_EQ(joined(differences(miscalled, methods)),
              "the section EnumShares has no tpx-call line that calls it\n");
}

}  // namespace
