// The export line grammar: the lines of `exportfs -s` and of /etc/exports into export records, and
// the /etc/exports form written back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/nfs/nfs_export_line.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;
using options_t = SNfsClientEntry::options_t;

TEST(NfsExportLine, ParsesPathsAndClientsInLineOrder) {
    struct Case {
        std::string line;
        bool decode;
        SNfsExportPoint expected;
    };
    const Case cases[] = {
        {"/srv/a *(rw,sync) 10.0.0.0/8(ro)",
         false,
         {"/srv/a", {{"*", {{"rw", ""}, {"sync", ""}}}, {"10.0.0.0/8", {{"ro", ""}}}}}},
        {"\"/srv/my data\" host1(rw)", false, {"/srv/my data", {{"host1", {{"rw", ""}}}}}},
        // No blank is needed after the closing quote; inside it everything is literal.
        {"\"/srv/x\\040y\"host1()", true, {"/srv/x y", {{"host1", {}}}}},
        {"/srv/a\\040b\\134c  host1(sec=sys,rw)",
         true,
         {"/srv/a b\\c", {{"host1", {{"rw", ""}, {"sec", "sys"}}}}}},
        {"/srv/a\\040b host1(rw)", false, {"/srv/a\\040b", {{"host1", {{"rw", ""}}}}}},
        // A decoded backslash is not decoded again.
        {"/srv/\\134040 h()", true, {"/srv/\\040", {{"h", {}}}}},
        {"/srv/a (rw) h(rw)) g(rw",
         false,
         {"/srv/a", {{"*", {{"rw", ""}}}, {"h", {{"rw", ""}}}, {"g", {{"rw", ""}}}}}},
        {"/srv/a h(rw)x", false, {"/srv/a", {{"h", {{"rw)x", ""}}}}}},
        {"/srv/a h(rw,sync,rw,,)", false, {"/srv/a", {{"h", {{"rw", ""}, {"sync", ""}}}}}},
        {"/srv/a h(anonuid=5,ro)", false, {"/srv/a", {{"h", {{"anonuid", "5"}, {"ro", ""}}}}}},
        // The same client twice is left to the table's validation.
        {"/srv/a h() h(ro)", false, {"/srv/a", {{"h", {}}, {"h", {{"ro", ""}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const SNfsExportPoint point = ParseNfsExportLine(c.line, c.decode);
        EXPECT_EQ(point.path, c.expected.path);
        ASSERT_EQ(point.clients.size(), c.expected.clients.size());
        for (size_t i = 0; i < point.clients.size(); ++i) {
            EXPECT_EQ(point.clients[i].client, c.expected.clients[i].client);
            EXPECT_EQ(point.clients[i].options, c.expected.clients[i].options);
        }
    }
}

TEST(NfsExportLine, RefusesMalformedLinesWithTheirWholeChain) {
    struct Case {
        std::string line;
        bool decode;
        std::string what;
    };
    const Case cases[] = {
        {"", false, "Nfs export point string is empty\n--tr:Unable to parse nfs export point []."},
        {"   ", false, "Unable to parse nfs export dir path\n--tr:Unable to parse nfs export point [   ]."},
        // An empty quoted path would be written back as " *()", a line without a path.
        {"\"\"(", false,
         "Unable to parse nfs export dir path\n--tr:Unable to parse nfs export point [\"\"(]."},
        {"\"\" h(rw)", true,
         "Unable to parse nfs export dir path\n--tr:Unable to parse nfs export point [\"\" h(rw)]."},
        {"\"/srv/a h()", false,
         "Unable to find end closing quotation mark\n--tr:Unable to parse nfs export point [\"/srv/a h()]."},
        {"/srv/a", false,
         "Unable to parse nfs client entry\n--tr:Unable to parse nfs export point [/srv/a]."},
        {"/srv/a\\011b h()", true,
         "Invalid ascii code [9] from oct string [011]\n--tr:"
         "Unable to replace oct symbols to ascii in string [/srv/a\\011b].\n--tr:"
         "Unable to parse nfs export point [/srv/a\\011b h()]."},
        {"/srv/a\\08x h()", true,
         "Invalid ascii code [0] from oct string [08x]\n--tr:"
         "Unable to replace oct symbols to ascii in string [/srv/a\\08x].\n--tr:"
         "Unable to parse nfs export point [/srv/a\\08x h()]."},
        {"/srv/ab\\04 h()", true,
         "Less than [3] symbols after backslash\n--tr:"
         "Unable to replace oct symbols to ascii in string [/srv/ab\\04].\n--tr:"
         "Unable to parse nfs export point [/srv/ab\\04 h()]."},
        {"/srv/a\\xyz h()", true,
         "stoi\n--tr:Unable to replace oct symbols to ascii in string [/srv/a\\xyz].\n--tr:"
         "Unable to parse nfs export point [/srv/a\\xyz h()]."},
        {"/srv/a host", false,
         "Unable to split string into nfs client and options\n--tr:Unable to parse nfs client entry "
         "[host].\n--tr:"
         "Unable to parse nfs export point [/srv/a host]."},
        {"/srv/a h(rw) \\", false,
         "Unable to split string into nfs client and options\n--tr:Unable to parse nfs client entry "
         "[\\].\n--tr:"
         "Unable to parse nfs export point [/srv/a h(rw) \\]."},
        {"/srv/a host(sec=sys,sec=none)", false,
         "Unable to add nfs client option [sec=none] because it already exists [sec=sys]\n--tr:"
         "Unable to parse nfs client options [sec=sys,sec=none].\n--tr:"
         "Unable to parse nfs client entry [host(sec=sys,sec=none)].\n--tr:"
         "Unable to parse nfs export point [/srv/a host(sec=sys,sec=none)]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(what_of([&] { ParseNfsExportLine(c.line, c.decode); }), c.what);
    }
}

TEST(NfsExportLine, WritesOptionsInNameOrderAndQuotesPathsWithBlanks) {
    const SNfsExportPoint point{
        "/srv/my data", {{"host1", ParseNfsClientOptions("sync,rw,no_root_squash,sec=sys")}, {"host2", {}}}};
    EXPECT_EQ(FormatNfsClientOptions(point.clients[0]), "no_root_squash,rw,sec=sys,sync");
    EXPECT_EQ(FormatNfsClientEntry(point.clients[1]), "host2()");
    EXPECT_EQ(FormatNfsExportLine(point), "\"/srv/my data\" host1(no_root_squash,rw,sec=sys,sync) host2()");
    EXPECT_EQ(FormatNfsExportLine({"/srv/a\"b\\c", {{"h", {}}}}), "/srv/a\"b\\c h()");
    EXPECT_EQ(DescribeNfsExportPoint(point),
              "path: [/srv/my data] clients: [client: [host1] options: [no_root_squash,rw,sec=sys,sync] "
              "client: [host2] options: []]");
    // Blanks around names and values go; a piece that begins with "=" has the empty name.
    EXPECT_EQ(ParseNfsClientOptions(" anonuid = 5 , ro,=x"),
              (SNfsClientEntry::options_t{{"", "x"}, {"anonuid", "5"}, {"ro", ""}}));
    // An empty name formats to nothing and adds no comma at the start.
    EXPECT_EQ(FormatNfsClientOptions({"h", {{"", ""}, {"rw", ""}}}), "rw");
}

TEST(NfsExportLine, AWrittenLineParsesBackToAnEqualPoint) {
    const SNfsExportPoint points[] = {
        {"/srv/my data", {{"host1", {{"rw", ""}, {"anonuid", "65534"}}}, {"10.0.0.0/8", {}}}},
        {"/srv/a\\040b", {{"*", {{"ro", ""}}}}},
    };
    for (const SNfsExportPoint& point : points) {
        SCOPED_TRACE(point.path);
        EXPECT_EQ(ParseNfsExportLine(FormatNfsExportLine(point), false), point);
    }
}

}  // namespace
