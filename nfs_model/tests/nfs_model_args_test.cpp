// The NFS export records and their argument form, through the very XML line that crosses the
// agent pipe: what the service writes, the agent reads back, and the other way round.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "nfs_model/nfs_model_args.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// Through the line protocol's form: written under the local feature set, parsed again.
mtl::CMTLCommandArgs::ptr_t over_the_pipe(const mtl::CMTLCommandArgs& args) {
    // One feature set serves both the writing and the parsing, so the two sides agree on the form.
    const auto features = mtl::CMtlFeatureSet::CreateLocal();
    const std::string line = args.ToXml(*features);
    auto back = mtl::CMTLCommandArgs::Create();
    back->ParseXml(*features, line);
    return back;
}

// Options are built by hand because WriteNfsClients takes them from a map, which can hold neither
// a repeated name nor an order other than by name.
mtl::CMTLCommandArgs::ptr_t option_set(const std::string& name, const std::string& value) {
    auto option = mtl::CMTLCommandArgs::Create();
    option->SetString("name", name);
    option->SetString("value", value);
    return option;
}

// With no options given, "options" is still set, to an empty array, so the reader gets past that
// key.
mtl::CMTLCommandArgs::ptr_t client_set(const std::string& client,
                                       const std::vector<mtl::CMTLCommandArgs::ptr_t>& options) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("client", client);
    args->SetMtlArgsArray("options", boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>(options));
    return args;
}

// Accepts the same client set twice, which is how the duplicate cases below are made.
mtl::CMTLCommandArgs::ptr_t point_set(const std::string& path,
                                      const std::vector<mtl::CMTLCommandArgs::ptr_t>& clients) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("path", path);
    args->SetMtlArgsArray("clients", boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>(clients));
    return args;
}

// The path holds blanks, quotes, an ampersand and angle brackets, characters that XML treats
// specially, so an escape lost on the way makes the comparison fail.
TEST(NfsExportModel, ExportPointTravelsAndComesBackEqual) {
    SNfsExportPoint point;
    point.path = "/tank/a share/with \"quotes\" & <marks>";
    point.clients.push_back({"10.0.0.0/24", {{"rw", ""}, {"sec", "sys"}}});
    point.clients.push_back({"*", {}});

    const SNfsExportPoint back = ReadNfsExportPoint(*over_the_pipe(*WriteNfsExportPoint(point)));

    // This equality ignores the order of clients, so the indexed checks that follow are what pin
    // the list order.
    EXPECT_EQ(back, point);
    // ASSERT rather than EXPECT, since indexing a shorter vector below would be undefined.
    ASSERT_EQ(back.clients.size(), 2u);
    EXPECT_EQ(back.clients[0].client, "10.0.0.0/24");  // list order kept
    EXPECT_EQ(back.clients[1].client, "*");
    EXPECT_TRUE(back.clients[1].options.empty());
    EXPECT_EQ(back.clients[0].options.at("sec"), "sys");
    EXPECT_EQ(back.clients[0].options.at("rw"), "");
}

TEST(NfsExportModel, EntryWithoutOptionsIsWrittenWithEmptyOptionsArray) {
    const auto args = WriteNfsClients({"h1", {}});
    ASSERT_TRUE(args->Contains("options"));
    EXPECT_EQ(args->GetType("options"), mtl::EMtlArgsArray);
    EXPECT_TRUE(args->GetMtlArgsArray("options")->empty());
    // Exactly "client" and "options"; an additional key in the written set fails here.
    EXPECT_EQ(args->GetKeys()->size(), 2u);

    const SNfsClientEntry back = ReadNfsClients(*over_the_pipe(*args));
    EXPECT_EQ(back.client, "h1");
    EXPECT_TRUE(back.options.empty());
}

// Reading puts the options into a map, so the order they were given in is lost and writing them
// again gives name order.
TEST(NfsExportModel, OptionsComeBackInNameOrder) {
    // Given as an export line gives them: sync, rw, no_root_squash.
    const auto args =
        client_set("h1", {option_set("sync", ""), option_set("rw", ""), option_set("no_root_squash", "")});
    const SNfsClientEntry entry = ReadNfsClients(*over_the_pipe(*args));

    std::vector<std::string> names;
    for (const auto& option : entry.options) {
        names.push_back(option.first);
    }
    // Byte order of the first letters: n, then r, then s.
    EXPECT_EQ(names, (std::vector<std::string>{"no_root_squash", "rw", "sync"}));

    std::vector<std::string> written;
    const auto options = WriteNfsClients(entry)->GetMtlArgsArray("options");
    for (const auto& option : *options) {
        written.push_back(option->GetString("name"));
    }
    EXPECT_EQ(written, names);
}

// Each case goes in as a whole export point, so the option cases also show that an error raised in
// ReadNfsClients passes through ReadNfsExportPoint unchanged, naming the client and not the share.
TEST(NfsExportModel, ReadersRejectDuplicates) {
    struct case_t {
        const char* name;
        mtl::CMTLCommandArgs::ptr_t point;
        const char* text;
    };
    const case_t cases[] = {
        {"same client twice", point_set("/p", {client_set("h1", {}), client_set("h1", {})}),
         "Found duplicate NFS clients [h1] for NFS share [/p]"},
        {"same option twice with equal values",
         point_set("/p", {client_set("h1", {option_set("rw", ""), option_set("rw", "")})}),
         "Found duplicate options [rw] for NFS client [h1]"},
        {"same option twice with other values",
         point_set("/p", {client_set("h1", {option_set("sec", "sys"), option_set("sec", "krb5")})}),
         "Found duplicate options [sec] for NFS client [h1]"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The round trip runs inside the lambda too, so an error from writing or parsing the line
        // would show up as a wrong text here.
        EXPECT_EQ(what_of([&] { ReadNfsExportPoint(*over_the_pipe(*c.point)); }), c.text);
    }
}

// Names are compared byte by byte: "RW" and "rw" become two map keys, and "host" and "HOST" two
// clients, so neither duplicate check fires.
TEST(NfsExportModel, LetterCaseMakesDifferentClientsAndOptions) {
    const auto args = point_set(
        "/p", {client_set("host", {option_set("RW", ""), option_set("rw", "")}), client_set("HOST", {})});
    const SNfsExportPoint point = ReadNfsExportPoint(*over_the_pipe(*args));
    ASSERT_EQ(point.clients.size(), 2u);
    EXPECT_EQ(point.clients[0].options.size(), 2u);
}

// The sets go straight to the readers without the XML step, so the errors come from the getters
// alone.
TEST(NfsExportModel, ReadersRaiseTheGetterErrorForMissingOrWrongKeys) {
    auto no_options = mtl::CMTLCommandArgs::Create();
    no_options->SetString("client", "h1");
    // "client" is present, so the reader gets past it and stops at the next key it fetches.
    EXPECT_EQ(what_of([&] { ReadNfsClients(*no_options); }), "Agent: Argument 'options' does not exist");

    auto scalar_clients = mtl::CMTLCommandArgs::Create();
    scalar_clients->SetString("path", "/p");
    scalar_clients->SetString("clients", "h1");
    // Checks only that an array key holding a string raises something; the wording is left open.
    EXPECT_NE(what_of([&] { ReadNfsExportPoint(*scalar_clients); }), "<nothing thrown>");

    auto option_without_value = client_set("h1", {option_set("rw", "")});
    auto bare = mtl::CMTLCommandArgs::Create();
    bare->SetString("name", "rw");
    // Setting "options" again puts an array of one bare option in place of the complete one, so
    // "name" is found and "value" is the first key missing.
    option_without_value->SetMtlArgsArray(
        "options", boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>(1, bare));
    EXPECT_EQ(what_of([&] { ReadNfsClients(*option_without_value); }),
              "Agent: Argument 'value' does not exist");
}

// Each unequal case changes one thing against the base. A missing client is caught by the size
// check, a changed path by the path check, and the others by the search for an equal entry.
TEST(NfsExportModel, ExportPointEqualityIgnoresClientOrderOnly) {
    const SNfsExportPoint base{"/p", {{"h1", {{"rw", ""}}}, {"h2", {}}}};
    struct case_t {
        const char* name;
        SNfsExportPoint other;
        bool equal;
    };
    const case_t cases[] = {
        {"same", base, true},
        {"clients swapped", {"/p", {{"h2", {}}, {"h1", {{"rw", ""}}}}}, true},
        {"other path", {"/P", base.clients}, false},
        {"client missing", {"/p", {{"h1", {{"rw", ""}}}}}, false},
        {"option value differs", {"/p", {{"h1", {{"rw", "x"}}}, {"h2", {}}}}, false},
        {"option name case differs", {"/p", {{"h1", {{"RW", ""}}}, {"h2", {}}}}, false},
        {"extra option", {"/p", {{"h1", {{"rw", ""}, {"sync", ""}}}, {"h2", {}}}}, false},
        {"client case differs", {"/p", {{"H1", {{"rw", ""}}}, {"h2", {}}}}, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base == c.other, c.equal);
        // Tried both ways round because the comparison looks up the left side's clients in the
        // right side's list.
        EXPECT_EQ(c.other == base, c.equal);
        EXPECT_EQ(base != c.other, !c.equal);
    }
}

// The paths are given as /b, /a, /c, so sorting anywhere on the way would show.
TEST(NfsExportModel, ExportListKeepsItsOrder) {
    const nfs_export_points_t points{{"/b", {{"h1", {}}}}, {"/a", {}}, {"/c", {{"h1", {}}}}};
    const auto back = over_the_pipe(*WriteNfsExportPoints(points));
    const auto elements = back->GetMtlArgsArray("exportPoints");
    ASSERT_EQ(elements->size(), 3u);
    nfs_export_points_t read;
    for (const auto& element : *elements) {
        read.push_back(ReadNfsExportPoint(*element));
    }
    // Vector equality goes position by position, so unlike the clients within a point, the points
    // themselves must keep their places.
    EXPECT_EQ(read, points);
    EXPECT_EQ(read[0].path, "/b");
    EXPECT_EQ(read[1].path, "/a");
    EXPECT_TRUE(read[1].clients.empty());
}

// The input counts are 4 and 1, yet "clientsCount" is 2: it is the number of addresses, not the
// sum of 5.
TEST(NfsExportModel, StatisticsCarryCountAndAddressesWithoutCounts) {
    const auto args = over_the_pipe(*WriteNfsStatistics({{"10.0.0.9", 4}, {"10.0.0.10", 1}}));
    EXPECT_EQ(args->GetUInt64("clientsCount"), 2u);
    const auto clients = args->GetMtlArgsArray("clients");
    ASSERT_EQ(clients->size(), 2u);
    // The addresses first differ after "10.0.0.", where '1' sorts before '9', so .10 comes ahead
    // of .9.
    EXPECT_EQ((*clients)[0]->GetString("client"), "10.0.0.10");  // byte order of the address
    EXPECT_EQ((*clients)[1]->GetString("client"), "10.0.0.9");
    // The whole key list is compared, so a count sent along with the address would fail here.
    EXPECT_EQ(*(*clients)[0]->GetKeys(), std::vector<std::string>{"client"});

    // With no clients both keys are still written, as zero and an empty array, so a receiver can
    // fetch them without checking first.
    const auto none = over_the_pipe(*WriteNfsStatistics({}));
    EXPECT_EQ(none->GetUInt64("clientsCount"), 0u);
    EXPECT_TRUE(none->GetMtlArgsArray("clients")->empty());
}

}  // namespace
