#include <map>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "mtl/invoke_input_args.h"
#include "mtl/invoke_output_args_builder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

TEST(InvokeOutputArgs, EmptyBuilderPrintsTheRootAlone) {
    EXPECT_EQ(wrap::CInvokeOutputArgsBuilder().ToXml(), L"<OutputArguments />");
}

TEST(InvokeOutputArgs, WritesEachShapeAsPeersReadIt) {
    wrap::CInvokeOutputArgsBuilder out;
    out.SetInt16("i16", -1);
    out.SetUInt16("u16", static_cast<uint16_t>(-1));
    out.SetMultibyteArray("empty", {});
    out.SetMultibyteMap("map", {{"b", "2"}, {"a", "1"}});
    out.SetMultibyteArrayMap("arrays", {{"k", {"x"}}, {"e", {}}});
    out.SetBinary("bin", std::vector<unsigned char>{});
    out.SetBool("succeeded", true);
    EXPECT_EQ(out.ToXml(),
              L"<OutputArguments><i16 value=\"-1\" /><u16 value=\"65535\" /><empty />"
              L"<map><child key=\"a\" value=\"1\" /><child key=\"b\" value=\"2\" /></map>"
              L"<arrays><child key=\"e\"><array /></child><child key=\"k\"><array><child value=\"x\" "
              L"/></array></child>"
              L"</arrays><bin value=\"\" /><succeeded value=\"true\" /></OutputArguments>");
    const auto map = out.ToMap();
    EXPECT_EQ(map.at(L"empty"), L"{  }");
    EXPECT_EQ(map.at(L"map"), L"{ 1, 2 }");
    EXPECT_EQ(map.at(L"arrays"), L"{ <<unknown attribute format>>, <<unknown attribute format>> }");
}

TEST(InvokeOutputArgs, GettersReadTheFirstOfTwoElements) {
    wrap::CInvokeOutputArgsBuilder out;
    out.SetBool("b", true);
    out.SetBool("b", false);
    EXPECT_TRUE(out.GetBool("b"));
    EXPECT_EQ(out.ToMap().at(L"b"), L"false");
    EXPECT_EQ(what_of([&] { out.GetValue("x"); }), "Value of the argument 'x' is not defined.");
}

TEST(InvokeOutputArgs, NestedArgsCopyTheOtherTreeAtTheTimeOfTheCall) {
    auto inner = boost::make_shared<wrap::CInvokeOutputArgsBuilder>();
    inner->SetBool("succeeded", true);
    wrap::CInvokeOutputArgsBuilder out;
    out.SetNestedArgs("result", inner);
    inner->SetBool("later", true);
    EXPECT_EQ(
        out.ToXml(),
        L"<OutputArguments><result><OutputArguments><succeeded value=\"true\" /></OutputArguments></result>"
        L"</OutputArguments>");
}

TEST(InvokeOutputArgs, SecuredValuesAreReadBackByTheInputReader) {
    wrap::CInvokeOutputArgsBuilder out;
    out.SetSecuredUnicode("secret", L"s\u00e9cret");
    std::wstring xml = out.ToXml();
    const std::wstring from = L"OutputArguments";
    for (size_t at = xml.find(from); at != std::wstring::npos; at = xml.find(from)) {
        xml.replace(at, from.size(), L"InputArguments");
    }
    EXPECT_EQ(wrap::CInvokeInputArgs(xml).GetSecuredUnicode("secret"), L"s\u00e9cret");
}

TEST(InvokeOutputArgs, ParsedTextNeedsItsRoot) {
    EXPECT_EQ(wrap::CInvokeOutputArgsBuilder::FromXml(L"<OutputArguments><a value=\"7\" /></OutputArguments>")
                  ->GetUInt64("a"),
              7u);
    EXPECT_EQ(what_of([] { wrap::CInvokeOutputArgsBuilder(L"<InputArguments />"); }),
              "There is no node with the specified name: [OutputArguments].");
}

}  // namespace
