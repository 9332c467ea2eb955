// Target endpoints: their text forms and lists, the order of targets, and the move of the target
// that answered to the front of a list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "rpc/target_endpoint.h"
#include "tests/support/what_of.h"

namespace {

using kavorrpc::STargetEndpoint;
using test_support::what_of;

std::vector<std::string> texts_of(const STargetEndpoint::list_t& targets) {
    std::vector<std::string> texts;
    for (const auto& target : targets) {
        texts.push_back(target.ToString());
    }
    return texts;
}

TEST(TargetEndpoint, ParsesAndPrintsWithAndWithoutTargetId) {
    const STargetEndpoint plain = STargetEndpoint::Parse("10.0.0.1:6960");
    EXPECT_EQ(plain.GetEndpoint().GetHost(), "10.0.0.1");
    EXPECT_EQ(plain.GetEndpoint().GetPort(), 6960);
    EXPECT_FALSE(plain.HasTargetId());
    EXPECT_EQ(plain.ToString(), "10.0.0.1:6960");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { plain.GetTargetId(); }),
              "Parameter is not available. Type: [guid::guid_t]");

    const STargetEndpoint forwarded =
        STargetEndpoint::Parse("10.0.0.1:6960:{A1B2C3D4-E5F6-A7B8-C9D0-E1F2A3B4C5D6}");
    EXPECT_EQ(forwarded.GetEndpoint().ToString(), "10.0.0.1:6960");
    ASSERT_TRUE(forwarded.HasTargetId());
    EXPECT_EQ(forwarded.GetTargetId(), guid::guid_t("{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}"));
    EXPECT_EQ(forwarded.ToString(), "10.0.0.1:6960:{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");

    const STargetEndpoint v6 = STargetEndpoint::Parse("[::1]:6960:{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    EXPECT_EQ(v6.GetEndpoint().GetHost(), "::1");
    EXPECT_EQ(v6.ToString(), "[::1]:6960:{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
}

TEST(TargetEndpoint, ParseErrorsOfEitherPartPass) {
    EXPECT_EQ(what_of([] { STargetEndpoint::Parse("10.0.0.1"); }),
              "Invalid endpoint string format.\n--tr:Failed to parse IP endpoint string: [10.0.0.1].");
    EXPECT_NE(what_of([] {
                  STargetEndpoint::Parse("10.0.0.1:6960:{not-a-guid}");
              }).find("Failed to convert [{not-a-guid}] to UUID."),
              std::string::npos);
}

TEST(TargetEndpoint, ListsSkipBlankEntriesAndPrintJoined) {
    const auto targets = STargetEndpoint::ParseList(" 10.0.0.1:6960 ; ; 10.0.0.2:6961;");
    EXPECT_EQ(texts_of(targets), (std::vector<std::string>{"10.0.0.1:6960", "10.0.0.2:6961"}));
    EXPECT_EQ(STargetEndpoint::ListToString(targets), "10.0.0.1:6960; 10.0.0.2:6961");
    EXPECT_EQ(STargetEndpoint::ListToString({}), "");
    EXPECT_TRUE(STargetEndpoint::ParseList("").empty());

    // The list of texts takes each as it is: a blank one is an error.
    EXPECT_EQ(texts_of(STargetEndpoint::ParseList(std::vector<std::string>{"h:1", "[::1]:2"})),
              (std::vector<std::string>{"h:1", "[::1]:2"}));
    EXPECT_NE(what_of([] { STargetEndpoint::ParseList(std::vector<std::string>{" "}); }), "<nothing thrown>");

    EXPECT_EQ(texts_of(STargetEndpoint::FromEndpoints(
                  {io::net::CNetworkEndpoint("a", 1), io::net::CNetworkEndpoint("b", 2)})),
              (std::vector<std::string>{"a:1", "b:2"}));
}

TEST(TargetEndpoint, OrdersByEndpointThenPlainBeforeIdThenById) {
    const STargetEndpoint plain = STargetEndpoint::Parse("h:1");
    const STargetEndpoint low = STargetEndpoint::Parse("h:1:{00000000-0000-0000-0000-000000000001}");
    const STargetEndpoint high = STargetEndpoint::Parse("h:1:{00000000-0000-0000-0000-000000000002}");
    const STargetEndpoint other = STargetEndpoint::Parse("h:0:{00000000-0000-0000-0000-000000000009}");
    EXPECT_TRUE(plain < low);
    EXPECT_FALSE(low < plain);
    EXPECT_FALSE(plain == low);
    EXPECT_TRUE(low < high);
    EXPECT_TRUE(other < plain);  // the endpoint decides first: port 0 below port 1
    EXPECT_TRUE(plain == STargetEndpoint::Parse("h:1"));
    EXPECT_TRUE(low == STargetEndpoint::Parse("h:1:{00000000-0000-0000-0000-000000000001}"));
}

TEST(TargetEndpoint, FindAndMoveToFrontKeepsTheOthersInOrder) {
    const auto abc = STargetEndpoint::ParseList("a:1; b:2:{00000000-0000-0000-0000-000000000002}; c:3");

    auto targets = abc;
    const STargetEndpoint found =
        STargetEndpoint::FindAndMoveToFront(targets, io::net::CNetworkEndpoint("c", 3));
    EXPECT_EQ(found.ToString(), "c:3");
    EXPECT_EQ(STargetEndpoint::ListToString(targets), "c:3; a:1; b:2:{00000000-0000-0000-0000-000000000002}");

    // The id plays no part in the look-up; the found target keeps it.
    targets = abc;
    EXPECT_TRUE(
        STargetEndpoint::FindAndMoveToFront(targets, io::net::CNetworkEndpoint("b", 2)).HasTargetId());
    EXPECT_EQ(STargetEndpoint::ListToString(targets), "b:2:{00000000-0000-0000-0000-000000000002}; a:1; c:3");

    targets = abc;
    STargetEndpoint::MoveToFront(targets, io::net::CNetworkEndpoint("a", 1));
    EXPECT_EQ(targets, abc);

    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [&] { STargetEndpoint::FindAndMoveToFront(targets, io::net::CNetworkEndpoint("::1", 4)); }),
              "Endpoint [::1]:4 not found");
    EXPECT_EQ(targets, abc);
}

}  // namespace
