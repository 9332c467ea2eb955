#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/text/build_identity.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

const wchar_t kNoArgs[] = L"<InputArguments />";

TEST(ServiceMtlInvokeDispatcher, FindsMethodsWithoutRegardToLetterCaseButWithBlanks) {
    mtl::CServiceMtlInvokeDispatcher dispatcher;
    EXPECT_EQ(dispatcher.MethodCount(), 22u);
    for (const wchar_t* name : {L"CreateShare", L"CREATESHARE", L"createshare", L"cReAtEsHaRe"}) {
        EXPECT_TRUE(dispatcher.IsMethodRegistered(name));
    }
    for (const wchar_t* name : {L"CreateShare ", L"Create Share", L"Unknown"}) {
        wrap::CInvokeOutputArgsBuilder out;
        EXPECT_FALSE(dispatcher.Invoke(name, wrap::CInvokeInputArgs(kNoArgs), out));
        EXPECT_EQ(out.ToXml(), L"<OutputArguments />");
    }
    EXPECT_EQ(dispatcher.MethodCount(), 22u);
}

TEST(ServiceMtlInvokeDispatcher, GetVersionAnswersTheProductVersion) {
    mtl::CServiceMtlInvokeDispatcher dispatcher;
    wrap::CInvokeOutputArgsBuilder out;
    EXPECT_TRUE(dispatcher.Invoke(L"getversion", wrap::CInvokeInputArgs(kNoArgs), out));
    const std::string version = util::get_product_version();
    EXPECT_EQ(out.ToXml(), L"<OutputArguments><version value=\"" +
                               std::wstring(version.begin(), version.end()) + L"\" /></OutputArguments>");
}

TEST(ServiceMtlInvokeDispatcher, KeepsPlainBinaryAndPrivilegedCallsApart) {
    mtl::CServiceMtlInvokeDispatcher dispatcher;
    wrap::CInvokeOutputArgsBuilder out;
    const auto blob = boost::make_shared<cnt::array_t<char>>();
    EXPECT_FALSE(
        dispatcher.InvokeWithBinary(L"CreateShare", wrap::CInvokeInputArgs(kNoArgs), blob, out, blob));
    EXPECT_EQ(test_support::what_of(
                  [&] { dispatcher.InvokePrivileged(L"GetVersion", wrap::CInvokeInputArgs(kNoArgs), out); }),
              "Method [GetVersion] not found");
    EXPECT_FALSE(dispatcher.IsSerialInvokerEnabled());
}

TEST(ServiceMtlInvokeDispatcher, RegisteringANameAgainReplacesItsHandler) {
    mtl::CServiceMtlInvokeDispatcher dispatcher;
    dispatcher.RegisterMethod(L"GETVERSION",
                              [](const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
                                  out.SetBool("replaced", true);
                              });
    wrap::CInvokeOutputArgsBuilder out;
    dispatcher.Invoke(L"GetVersion", wrap::CInvokeInputArgs(kNoArgs), out);
    EXPECT_TRUE(out.GetBool("replaced"));
    EXPECT_EQ(dispatcher.MethodCount(), 22u);
}

TEST(ServiceMtlInvokeDispatcher, HandlersNotWrittenYetAnswerAFailedReply) {
    mtl::CServiceMtlInvokeDispatcher dispatcher;
    wrap::CInvokeOutputArgsBuilder out;
    EXPECT_TRUE(dispatcher.Invoke(L"EnumShares", wrap::CInvokeInputArgs(kNoArgs), out));
    EXPECT_FALSE(out.GetBool("succeeded"));
    EXPECT_FALSE(out.GetValue("errorMessage").empty());
}

TEST(ServiceMtlInvokeDispatcher, LogHooksMaskSecretsAndTrimOneCrLf) {
    test_support::log_capture_t capture;
    mtl::CServiceMtlInvokeDispatcher dispatcher;
    dispatcher.OnEnter(
        L"SetDorvexAuthClient",
        L"<InputArguments><certBytes value=\"C\" /><keyBytes value=\"PRIVATEKEY\" /></InputArguments>");
    dispatcher.OnExit(L"M", L"<OutputArguments />\r\n");
    EXPECT_EQ(capture.bodies(),
              "rpc      | \n"
              "rpc      | [SoapEnter] SetDorvexAuthClient:<InputArguments><certBytes value=\"C\" /><keyBytes "
              "value=\"***\" /></InputArguments>\n"
              "rpc      | [SoapExit] M:<OutputArguments />\n");
}

}  // namespace
