/*
 * Checks the text that format_arg gives for values of many types, and the messages that
 * format_message builds from such texts. The helper types in test_support reach the formatter by
 * different routes: a format_arg_traits specialization, a stream operator, or neither. An argument
 * is rendered once, in argument order, before its text goes into the placeholders, so a failing
 * argument spoils only its own part of the message. Several tests are tables of inputs and
 * expected strings, looped over with a trace that names the failing row.
 */
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>
#include <boost/chrono/duration.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/format_message.h"

namespace test_support {

// A value whose rendering fails, like a GUID whose text conversion throws.
struct throwing_value_t {};

// A type that writes itself through its own stream operator.
struct endpoint_t {
    std::string host;
    int port;
};
// Sits in the namespace of endpoint_t so that argument-dependent lookup finds it from the
// formatter's own code. The value {"host", 6960} prints as host:6960.
inline std::ostream& operator<<(std::ostream& os, const endpoint_t& e) {
    return os << e.host << ':' << e.port;
}

// A type with no text form of its own.
struct opaque_t {};

// Counts how often it is rendered.
struct counted_t {
    // Points at a counter owned by the test, so values given the same pointer count together. It
    // must not be null when the value is rendered.
    int* renders;
};

// An interface with its own virtual description, rendered for every derived class.
class IDescribed {
public:
    virtual ~IDescribed() = default;
    virtual std::string GetDescription() const = 0;
};
// The state decides the outcome: a non-empty one is described, an empty one makes GetDescription
// throw, so one class serves both the normal and the failing case.
class CStateful : public IDescribed {
public:
    explicit CStateful(std::string state) : state_(std::move(state)) {}
    std::string GetDescription() const override {
        if (state_.empty()) {
            throw std::runtime_error("no state");
        }
        return "authenticator, state: " + state_;
    }

private:
    std::string state_;
};

}  // namespace test_support

// Specialized at global scope, where format_arg_traits itself lives, and ahead of the tests, since
// a specialization must be declared before a use would instantiate the general form.
template <>
struct format_arg_traits<test_support::throwing_value_t> {
    static std::string to_text(const test_support::throwing_value_t&) { throw std::runtime_error("boom"); }
};

template <>
struct format_arg_traits<test_support::counted_t> {
    // Increments before converting, so the text is the running number of the render: "1" for the
    // first, "2" for the second. The render order can thus be read from the message itself.
    static std::string to_text(const test_support::counted_t& c) { return std::to_string(++*c.renders); }
};

// Matches IDescribed itself as well as classes derived from it, as is_base_of holds for a class
// and itself. For other types enable_if_t has no type and this form drops out of the choice
// without an error.
template <typename T>
struct format_arg_traits<T, std::enable_if_t<std::is_base_of<test_support::IDescribed, T>::value>> {
    static std::string to_text(const T& described) { return described.GetDescription(); }
};

TEST(FormatArg, FixedTextForms) {
    const char* null_text = nullptr;
    // The zero at index 4 ends the text, so the three characters behind it must not show up in the
    // result.
    const char buffer[8] = {'1', '0', '.', '0', '\0', 'x', 'y', 'z'};
    // The texts are produced while the table is initialised; the loop only compares them. Signed
    // and unsigned char count as numbers, so 65 gives "65" and not "A". A bool is a word through
    // format_arg but "1" through stream_to_text. Doubles keep six significant digits. The unsigned
    // long rows expect a 64-bit type. A type with no text form gives its type name.
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"null C string", format_arg(null_text), ""},
        {"literal", format_arg("CDateTime"), "CDateTime"},
        {"character buffer", format_arg(buffer), "10.0"},
        {"text view", format_arg(std::string_view("abcdef").substr(1, 3)), "bcd"},
        {"wide string", format_arg(std::wstring(L"\u00e9\U0001F600")), "\xC3\xA9\xF0\x9F\x98\x80"},
        {"wide literal", format_arg(L"ab"), "ab"},
        {"bool", format_arg(true), "true"},
        {"bool_to_text", bool_to_text(false), "false"},
        {"stream bool", stream_to_text(true), "1"},
        {"unsigned char", format_arg(static_cast<unsigned char>(65)), "65"},
        {"signed char", format_arg(static_cast<signed char>(-3)), "-3"},
        {"unsigned short", format_arg(static_cast<unsigned short>(65535)), "65535"},
        {"int min", format_arg(std::numeric_limits<int>::min()), "-2147483648"},
        {"long", format_arg(-5L), "-5"},
        {"unsigned long max", format_arg(std::numeric_limits<unsigned long>::max()), "18446744073709551615"},
        {"long long", format_arg(-9000000000LL), "-9000000000"},
        {"stream unsigned long", stream_to_text(4294967296UL), "4294967296"},
        {"double", format_arg(0.1), "0.1"},
        {"double large", format_arg(1234567.891), "1.23457e+06"},
        {"float", format_arg(2.5f), "2.5"},
        {"nan", format_arg(std::nan("")), "nan"},
        {"empty optional", format_arg(boost::optional<unsigned int>()), "undefined"},
        {"optional", format_arg(boost::optional<unsigned int>(7)), "7"},
        {"optional string", format_arg(boost::optional<std::string>("x")), "x"},
        {"shared_ptr", format_arg(boost::make_shared<test_support::opaque_t>()),
         "boost::shared_ptr<test_support::opaque_t>"},
        {"stream operator", format_arg(test_support::endpoint_t{"host", 6960}), "host:6960"},
        {"no text form", format_arg(test_support::opaque_t{}), "test_support::opaque_t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(FormatArg, Durations) {
    // Fractions of a millisecond are cut, not rounded: 999999 ns gives .000. The day part appears
    // from 86400 s on: 93784005000000 ns is 93784.005 s, which is 86400 s for "1d" and 7384.005 s
    // for 02:03:04.005.
    struct Case {
        long long nanoseconds;
        const char* expected;
    } cases[] = {
        {1500000000LL, "00:00:01.500"},        {999999LL, "00:00:00.000"},
        {86399999000000LL, "23:59:59.999"},    {86400000000000LL, "1d 00:00:00.000"},
        {93784005000000LL, "1d 02:03:04.005"}, {0, "00:00:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nanoseconds);
        // The same count goes through the std and the boost duration types, which must agree on
        // the text.
        EXPECT_EQ(format_arg(std::chrono::nanoseconds(c.nanoseconds)), c.expected);
        EXPECT_EQ(format_arg(boost::chrono::nanoseconds(c.nanoseconds)), c.expected);
    }
    EXPECT_EQ(format_arg(std::chrono::seconds(61)), "00:01:01.000");
}

// A boost path streams itself in quotes with '&' as its escape character, so an '&' or a quote
// inside the path gets an '&' put before it.
TEST(FormatArg, PathsUseTheQuotedStreamForm) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/tmp/a b", "\"/tmp/a b\""},
        {"a&b", "\"a&&b\""},
        {"x\"y", "\"x&\"y\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(format_arg(boost::filesystem::path(c.path)), c.expected);
    }
}

TEST(FormatArg, RoundedText) {
    // Rounding comes first, then printing with six significant digits, so 1234567.891 still ends
    // as 1.23457e+06. Ties go up: in hundredths, 12.5 becomes 13 and -12.5 becomes -12. With zero
    // decimals -2.5 stays as it is, and NaN gives "0".
    struct Case {
        double value;
        unsigned decimals;
        const char* expected;
    } cases[] = {
        {2.3456, 3, "2.346"},
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.12"},
        {-2.5, 0, "-2.5"},
        {1234567.891, 2, "1.23457e+06"},
        {std::nan(""), 2, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(to_text_rounded(c.value, c.decimals), c.expected);
    }
}

TEST(FormatArg, ThrowingRendererGivesBracketedNote) {
    // format_arg turns the exception into a note with its what() text, while to_text lets it reach
    // the caller.
    EXPECT_EQ(format_arg(test_support::throwing_value_t{}), "[Cannot format argument. Exception: boom]");
    EXPECT_THROW(to_text(test_support::throwing_value_t{}), std::runtime_error);
}

TEST(FormatMessage, OnlyTheFailingArgumentShowsTheNote) {
    EXPECT_EQ(format_message("%1 / %2 / %3", std::string("before"), test_support::throwing_value_t{}, 42),
              "before / [Cannot format argument. Exception: boom] / 42");
}

TEST(FormatMessage, ClassFamilyRendersThroughItsOwnDescription) {
    const char* format =
        "Authentication was not successful. Status code: {}, responseBody: [{}], authenticator descr: '{}'";
    const test_support::CStateful ready("Complete");
    EXPECT_EQ(
        format_message(format, 401, std::string("denied"), ready),
        "Authentication was not successful. Status code: 401, responseBody: [denied], authenticator descr: "
        "'authenticator, state: Complete'");
    // Binding the temporary to a const reference keeps the whole CStateful alive until the end of
    // the test. The static type is now the interface, so the trait is chosen for IDescribed and
    // the virtual call finds the derived description.
    const test_support::IDescribed& broken = test_support::CStateful("");
    EXPECT_EQ(format_message(format, 0, std::string(), broken),
              "Authentication was not successful. Status code: 0, responseBody: [], authenticator descr: "
              "'[Cannot format argument. Exception: no state]'");
}

TEST(FormatMessage, RendersEachArgumentOnceInArgumentOrder) {
    int renders = 0;
    const test_support::counted_t first{&renders};
    const test_support::counted_t second{&renders};
    // The second placeholder is named first, yet the first argument was rendered first.
    EXPECT_EQ(format_message("%2 %1 %2 %1", first, second), "2 1 2 1");
    EXPECT_EQ(renders, 2);

    renders = 0;
    // An argument without a placeholder is still rendered, because its text goes into the note;
    // hence two renders for one placeholder.
    EXPECT_EQ(format_message("only %1", first, second), "only 1. Skipped arguments: [2];");
    EXPECT_EQ(renders, 2);
}

TEST(FormatMessage, FormatTextForms) {
    // The explicit length of 5 keeps the zero byte and the second %1; without it the string would
    // end after the first.
    const std::string with_zero("%1\0%1", 5);
    EXPECT_EQ(format_message(with_zero, "x"), std::string("x\0x", 3));  // a std::string is used whole
    EXPECT_EQ(format_message(with_zero.c_str(), "x"), "x");             // a C string ends at its zero
    EXPECT_EQ(format_message("Got ipv4 address: %1, Netmask: %2", "10.0.0.1", "255.0.0.0"),
              "Got ipv4 address: 10.0.0.1, Netmask: 255.0.0.0");
    EXPECT_EQ(format_message("Name: [{}], FileType: [{}], Size: {}", boost::optional<std::string>("f"),
                             boost::optional<unsigned int>(), boost::optional<unsigned long>(12)),
              "Name: [f], FileType: [undefined], Size: 12");
    EXPECT_EQ(format_message("{} is null", boost::shared_ptr<tm>()), "boost::shared_ptr<tm> is null");
}

// Text arguments are substituted where they stand, without a copy: the bytes must still be
// those of their format_arg form, and a long result those of a short one.
TEST(FormatMessage, TextArgumentsGiveTheirRenderedForm) {
    const char* null_text = nullptr;
    char mutable_text[] = "mutable";
    const char early_zero[8] = {'1', '0', '.', '0', '\0', 'x', 'y', 'z'};
    // Has no terminator, so the array bound of 3 is what ends the text.
    const char no_zero[3] = {'a', 'b', 'c'};
    const std::string embedded("a\0b", 3);
    EXPECT_EQ(format_message("[%1]", null_text), "[]");
    EXPECT_EQ(format_message("[%1]", static_cast<char*>(mutable_text)), "[mutable]");
    EXPECT_EQ(format_message("[%1]", early_zero), "[10.0]");
    EXPECT_EQ(format_message("[%1]", no_zero), "[abc]");
    EXPECT_EQ(format_message("[%1]", embedded), std::string("[a\0b]", 5));
    EXPECT_EQ(format_message("[%1]", std::string_view("abcdef").substr(1, 3)), "[bcd]");
    // "{}" has a counter of its own that starts at the first argument, so it repeats "s" although
    // %1 and %2 stand before it.
    EXPECT_EQ(format_message("%1 %2 {} %3", std::string("s"), 42, "c"), "s 42 s c");

    const std::string long_text(3000, 'l');
    EXPECT_EQ(format_message("%1|%1|%2", long_text, "x"), long_text + "|" + long_text + "|x");
    EXPECT_EQ(format_message("%1", "used", long_text), "used. Skipped arguments: [" + long_text + "];");
}

// noexcept examines the whole expression without running it, so conversions made while passing the
// arguments count too.
static_assert(noexcept(format_message("%1", 1)), "format_message never throws");
static_assert(noexcept(format_arg(1)), "format_arg never throws");
