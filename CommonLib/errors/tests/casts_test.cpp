#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/from_text.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/guid.h"

namespace {

// The first line of the cast error `call` raises, "" when it raises nothing.
std::string CastError(const std::function<void()>& call) {
    try {
        call();
    } catch (const exc::CRuntimeExcWithStack& e) {
        return e.first_line();
    }
    return "";
}

template <typename T>
T Read(const std::string& text) {
    T value{};
    from_text(text, value);
    return value;
}

}  // namespace

TEST(RangeCast, PassesExactlyTheValuesOfTheTarget) {
    EXPECT_EQ(range_cast<int>(2147483647ul), 2147483647);
    EXPECT_EQ(range_cast<unsigned char>(255), 255);
    EXPECT_EQ(range_cast<short>(-32768L), -32768);
    EXPECT_EQ(range_cast<unsigned int>(0L), 0u);
    EXPECT_EQ(range_cast<long>(-1), -1L);
    EXPECT_EQ(range_cast<int>(3.0), 3);
    EXPECT_EQ(range_cast<double>(9007199254740992ull), 9007199254740992.0);
    EXPECT_EQ(range_cast<float>(0.5), 0.5f);
    EXPECT_TRUE(std::isinf(range_cast<float>(std::numeric_limits<double>::infinity())));
}

TEST(RangeCast, ValuesOutsideTheTargetRaiseTheCastError) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* expected;
    } cases[] = {
        {"m to i", [] { range_cast<int>(4294967296ul); },
         "Unable to cast value from [m] to [i]. Value: [4294967296]"},
        {"i to h", [] { range_cast<unsigned char>(-1); },
         "Unable to cast value from [i] to [h]. Value: [-1]"},
        {"l to j", [] { range_cast<unsigned int>(-1L); },
         "Unable to cast value from [l] to [j]. Value: [-1]"},
        {"i to t", [] { range_cast<unsigned short>(65536); },
         "Unable to cast value from [i] to [t]. Value: [65536]"},
        {"i to c", [] { range_cast<char>(200); }, "Unable to cast value from [i] to [c]. Value: [200]"},
        // Same width: the round trip alone would let these through.
        {"j to i", [] { range_cast<int>(4294967295u); },
         "Unable to cast value from [j] to [i]. Value: [4294967295]"},
        {"i to j", [] { range_cast<unsigned int>(-1); }, "Unable to cast value from [i] to [j]. Value: [-1]"},
        {"m to l", [] { range_cast<long>(9223372036854775808ul); },
         "Unable to cast value from [m] to [l]. Value: [9223372036854775808]"},
        {"fraction", [] { range_cast<int>(1.5); }, "Unable to cast value from [d] to [i]. Value: [1.5]"},
        {"d beyond i", [] { range_cast<int>(3e9); }, "Unable to cast value from [d] to [i]. Value: [3e+09]"},
        {"d beyond f", [] { range_cast<float>(1e300); },
         "Unable to cast value from [d] to [f]. Value: [1e+300]"},
        {"m to d loses bits", [] { range_cast<double>(18446744073709551615ul); },
         "Unable to cast value from [m] to [d]. Value: [18446744073709551615]"},
        {"NaN to its own type", [] { range_cast<double>(std::nan("")); },
         "Unable to cast value from [d] to [d]. Value: [nan]"},
        {"NaN f", [] { range_cast<float>(std::numeric_limits<float>::quiet_NaN()); },
         "Unable to cast value from [f] to [f]. Value: [nan]"},
        {"NaN to int", [] { range_cast<int>(std::nan("")); },
         "Unable to cast value from [d] to [i]. Value: [nan]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CastError(c.call), c.expected);
    }
}

TEST(RangeCast, CastErrorKeepsErrnoAndCarriesTheStack) {
    errno = EACCES;
    try {
        range_cast<unsigned char>(256);
        FAIL() << "no exception";
    } catch (const exc::CRuntimeExcWithStack& e) {
        EXPECT_EQ(errno, EACCES);
        ASSERT_GE(e.lines().size(), 2u);
        EXPECT_EQ(e.lines()[1].text, "Stack:");
    }
}

TEST(FromText, ReadsEachType) {
    EXPECT_EQ(Read<bool>("FALSE"), false);
    EXPECT_EQ(Read<bool>("yes"), true);
    EXPECT_EQ(Read<short>("-32768"), -32768);
    EXPECT_EQ(Read<int>(" 42abc"), 42);
    EXPECT_EQ(Read<int>("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(Read<long>("-9000000000"), -9000000000L);
    EXPECT_EQ(Read<long>("xyz"), 0L);  // the base-10 reader rejects only the empty text
    EXPECT_EQ(Read<unsigned char>("255"), 255);
    EXPECT_EQ(Read<unsigned short>("65535"), 65535);
    EXPECT_EQ(Read<unsigned int>("4294967295"), 4294967295u);
    EXPECT_EQ(Read<unsigned long>("18446744073709551615"), 18446744073709551615ul);
    EXPECT_EQ(Read<float>("2.5"), 2.5f);
    EXPECT_EQ(Read<double>("1e3"), 1000.0);
    EXPECT_EQ(Read<guid::guid_t>("{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}").ToAString(),
              "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    boost::shared_ptr<cnt::array_t<char>> bytes = boost::make_shared<cnt::array_t<char>>(3, 'x');
    const boost::shared_ptr<cnt::array_t<char>> previous = bytes;
    from_text("0aff", bytes);
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes, previous);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::string("\x0a\xff", 2));
}

// Values beyond 32 bits used to wrap ("4294967297" read as an int gave 1); the full value is
// now range-tested before the narrower checks.
TEST(FromText, ValuesThatDoNotFitRaiseTheCastErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* expected;
    } cases[] = {
        {"unsigned short", [] { Read<unsigned short>("65536"); },
         "Unable to cast value from [j] to [t]. Value: [65536]"},
        {"unsigned char", [] { Read<unsigned char>("256"); },
         "Unable to cast value from [j] to [h]. Value: [256]"},
        {"short", [] { Read<short>("32768"); }, "Unable to cast value from [i] to [s]. Value: [32768]"},
        {"short below", [] { Read<short>("-32769"); },
         "Unable to cast value from [i] to [s]. Value: [-32769]"},
        {"unsigned int beyond 32 bits", [] { Read<unsigned int>("4294967296"); },
         "Unable to cast value from [m] to [j]. Value: [4294967296]"},
        {"int beyond 32 bits", [] { Read<int>("4294967297"); },
         "Unable to cast value from [l] to [i]. Value: [4294967297]"},
        {"short beyond 32 bits", [] { Read<short>("4294967297"); },
         "Unable to cast value from [l] to [i]. Value: [4294967297]"},
        {"unsigned short beyond 32 bits", [] { Read<unsigned short>("4294967296"); },
         "Unable to cast value from [m] to [j]. Value: [4294967296]"},
        {"unsigned int minus one", [] { Read<unsigned int>("-1"); },
         "Unable to cast value from [m] to [j]. Value: [18446744073709551615]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CastError(c.call), c.expected);
    }

    unsigned short port = 6960;
    EXPECT_THROW(from_text("65536", port), exc::CRuntimeExcWithStack);
    EXPECT_EQ(port, 6960);
    int count = 7;
    EXPECT_THROW(from_text("4294967297", count), exc::CRuntimeExcWithStack);
    EXPECT_EQ(count, 7);
}

TEST(FromText, ReaderFailuresPassUnchanged) {
    unsigned short port = 1;
    try {
        from_text("abc", port);
        FAIL() << "no exception";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot convert string value to unsigned integer. Given string: [abc].");
    }
    EXPECT_EQ(port, 1);
    int value = 2;
    try {
        from_text("", value);
        FAIL() << "no exception";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot convert string value to signed integer. Given string: [].");
    }
    EXPECT_EQ(value, 2);
    guid::guid_t id;
    EXPECT_THROW(from_text("{bad}", id), exc::CRuntimeExcWithStack);
    EXPECT_TRUE(id.IsNull());
}
