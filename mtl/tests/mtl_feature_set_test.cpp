#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "mtl/mtl_feature_set.h"
#include "tests/support/what_of.h"

namespace mtl {
namespace {

using test_support::what_of;

std::vector<int32_t> members(const CMtlFeatureSet& set) {
    std::vector<int32_t> found;
    for (int32_t feature = -2; feature <= 20; ++feature) {
        if (set.Contains(feature)) {
            found.push_back(feature);
        }
    }
    return found;
}

CMtlFeatureSet set_of(const std::vector<int32_t>& features) {
    CMtlFeatureSet set;
    for (const int32_t feature : features) {
        set.Add(feature);
    }
    return set;
}

TEST(CMtlFeatureSet, IntersectKeepsOneEscapingPreferringTheFullOne) {
    struct Case {
        std::vector<int32_t> peer;
        std::vector<int32_t> agreed;
    };
    const Case cases[] = {
        {{0, 1, 10}, {1, 10}}, {{0, 1}, {1}},   {{0, 10}, {0, 10}}, {{0}, {0}},
        {{10}, {10}},          {{5, 10}, {10}}, {{}, {}},           {{3, 7}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.peer));
        EXPECT_EQ(members(*CMtlFeatureSet::Intersect(set_of(c.peer))), c.agreed);
    }
}

TEST(CMtlFeatureSet, NamesTheMembersInNumberOrder) {
    EXPECT_EQ(CMtlFeatureSet::CreateLocal()->ToString(),
              "Serialization.Escape95U3A, Serialization.Escape95U4, BinaryTransferSupport12A");
    EXPECT_EQ(*CMtlFeatureSet::CreateLocal()->ToNames(),
              (std::vector<std::string>{"Serialization.Escape95U3A", "Serialization.Escape95U4",
                                        "BinaryTransferSupport12A"}));
    EXPECT_EQ(CMtlFeatureSet::CreateDefault()->ToString(), "Serialization.Escape95U3A");
    EXPECT_EQ(CMtlFeatureSet().ToString(), "");
    EXPECT_TRUE(CMtlFeatureSet().ToNames()->empty());
}

TEST(CMtlFeatureSet, AddIgnoresUnknownNamesAndMinusOneButStoresOtherNumbers) {
    CMtlFeatureSet set;
    set.Add(-1);
    set.Add(std::string("Serialization.escape95u4"));
    EXPECT_TRUE(members(set).empty());
    set.Add(std::string("BinaryTransferSupport12A"));
    set.Add(10);
    EXPECT_EQ(members(set), (std::vector<int32_t>{10}));

    set.Add(7);
    EXPECT_TRUE(set.Contains(7));
    const std::string unnamed = "Failed to get string representation of MTL feature '7'";
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { set.ToNames(); }), unnamed);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { set.ToString(); }), unnamed);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CMtlFeatureSet::FeatureToName(-1); }),
              "Failed to get string representation of MTL feature '-1'");
}

TEST(CMtlFeature, CreatesASetFromKnownNames) {
    const auto names = boost::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"BinaryTransferSupport12A", "Unknown", "BinaryTransferSupport12A"});
    EXPECT_EQ(members(*CMtlFeature::Create(names)), (std::vector<int32_t>{10}));
    EXPECT_EQ(members(*CMtlFeature::Create(CMtlFeatureSet::CreateLocal()->ToNames())),
              (std::vector<int32_t>{0, 1, 10}));
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CMtlFeature::Create(nullptr); }),
              "CMtlFeature::Create(): Incorrect parameter <value: {null}>");
}

}  // namespace
}  // namespace mtl
