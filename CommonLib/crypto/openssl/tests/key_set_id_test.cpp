#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/crypto/openssl/tests/key_test_support.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/what_of.h"

namespace {

using crypto::CKeySetId;
using test_support::IdBytes;
using test_support::IdFrom;
using test_support::what_of;

std::string RawOf(const CKeySetId& id) {
    return std::string(reinterpret_cast<const char*>(id.GetData()), CKeySetId::kSize);
}

TEST(KeySetIdText, IsThirtyTwoLowerCaseDigitsByteZeroFirst) {
    EXPECT_EQ(CKeySetId().ToString(), std::string(32, '0'));
    EXPECT_EQ(crypto::kNullKeySetId.ToString(), std::string(32, '0'));
    EXPECT_EQ(IdFrom(0)->ToString(), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(IdFrom(0xf0)->ToString(), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

TEST(KeySetIdText, ParsesPairsAsStrtoulDoes) {
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        // Either case; what follows the 32nd character is ignored.
        {"000102030405060708090A0B0C0D0E0Fxyz", IdBytes(0)},
        {"f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", IdBytes(0xf0)},
        // A blank or a sign before one digit is what strtoul reads as that (negated) digit.
        {" 1+2-1" + std::string(26, '0'), std::string("\x01\x02\xff", 3) + std::string(13, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RawOf(CKeySetId::FromString(c.text)), c.bytes);
    }
}

TEST(KeySetIdText, NamesTheFirstPairThatDoesNotParse) {
    const std::string good = "000102030405060708090a0b0c0d0e0f";
    const struct {
        std::string text;
        int location;
    } cases[] = {
        {good.substr(0, 31), 30},  // the text ends inside the last pair
        {good.substr(0, 30), 30},  // ... or before it
        {"0001g" + good.substr(5), 4}, {"", 0}, {"0x" + good.substr(2), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CKeySetId::FromString(c.text); }),
                  "Cannot decode keyset id from string '" + c.text + "' at location " +
                      std::to_string(c.location) + ".");
    }
}

TEST(KeySetIdBlob, TakesExactlySixteenBytes) {
    const std::string bytes = IdBytes(0x10);
    EXPECT_EQ(RawOf(CKeySetId::FromBlob(std::vector<unsigned char>(bytes.begin(), bytes.end()))), bytes);
    EXPECT_EQ(RawOf(CKeySetId::FromBlob(cnt::array_t<char>(bytes.begin(), bytes.end()))), bytes);
    for (size_t length : {15u, 17u, 0u}) {
        SCOPED_TRACE(length);
        const std::string n = std::to_string(length);
        EXPECT_EQ(what_of([&] { CKeySetId::FromBlob(std::vector<unsigned char>(length)); }),
                  "Cannot initialize keyset id by blob: unexpected length of the blob '" + n +
                      "' ( expected: '16').");
        EXPECT_EQ(what_of([&] { CKeySetId::MakeShared(cnt::array_t<char>(length)); }),
                  "Cannot initialize keyset id by blob: unexpected length of the blob '" + n +
                      "' (expected: '16').");
    }
}

TEST(KeySetIdBlob, SharedFormsKeepAnEmptyPointerEmpty) {
    EXPECT_FALSE(CKeySetId::MakeShared(boost::shared_ptr<cnt::array_t<char>>()));
    EXPECT_FALSE(CKeySetId::MakeShared(boost::shared_ptr<std::vector<unsigned char>>()));
    const std::string bytes = IdBytes(3);
    const auto id =
        CKeySetId::MakeShared(boost::make_shared<std::vector<unsigned char>>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(id);
    EXPECT_EQ(RawOf(*id), bytes);
    EXPECT_FALSE(id->IsNull());
    EXPECT_TRUE(CKeySetId::MakeNullShared()->IsNull());
}

TEST(KeySetIdOrder, ComparesTheBytesUnsigned) {
    const auto low = CKeySetId::FromBlob(cnt::array_t<char>(16, '\x7f'));
    const auto high = CKeySetId::FromBlob(cnt::array_t<char>(16, '\x80'));
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(low < low);
    EXPECT_TRUE(low == CKeySetId::FromBlob(cnt::array_t<char>(16, '\x7f')));
    EXPECT_TRUE(low != high);
}

TEST(SharedKeySetIds, AnEmptyPointerAndTheNullIdAreBothNoId) {
    const boost::shared_ptr<CKeySetId> empty;
    const auto null = CKeySetId::MakeNullShared();
    const auto a = IdFrom(1);
    const auto a_again = IdFrom(1);
    const auto b = IdFrom(2);
    const struct {
        const char* what;
        boost::shared_ptr<CKeySetId> left, right;
        bool same;
    } cases[] = {
        {"empty, empty", empty, empty, true},
        {"empty, null", empty, null, true},
        {"null, null", null, CKeySetId::MakeNullShared(), true},
        {"null, id", null, a, false},
        {"empty, id", empty, a, false},
        {"same bytes", a, a_again, true},
        {"other bytes", a, b, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(crypto::IsSameKeySetId(c.left, c.right), c.same);
        EXPECT_EQ(crypto::IsSameKeySetId(c.right, c.left), c.same);
    }
}

TEST(SharedKeySetIds, OrderEmptyPointersFirst) {
    const crypto::KeySetIdPtrLess less;
    const boost::shared_ptr<CKeySetId> empty;
    EXPECT_TRUE(less(empty, IdFrom(0)));
    EXPECT_FALSE(less(IdFrom(0), empty));
    EXPECT_FALSE(less(empty, empty));
    std::set<boost::shared_ptr<CKeySetId>, crypto::KeySetIdPtrLess> ids{IdFrom(9), empty, IdFrom(2),
                                                                        IdFrom(2)};
    std::vector<std::string> order;
    for (const auto& id : ids) {
        order.push_back(id ? id->ToString().substr(0, 2) : "empty");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"empty", "02", "09"}));
}

}  // namespace
