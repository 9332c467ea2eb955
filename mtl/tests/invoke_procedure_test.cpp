#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "mtl/invoke_procedure.h"

namespace {

// Records the hooks; "Echo" copies "x" to the output, "Fail" throws, "Bin" reverses the blob.
class recording_dispatcher_t : public wrap::IInvokeDispatcher {
public:
    bool Invoke(const std::wstring& method, const wrap::CInvokeInputArgs& in,
                wrap::CInvokeOutputArgsBuilder& out) override {
        if (method == L"Echo") {
            out.SetValue("x", in.GetUnicode("x"));
            return true;
        }
        if (method == L"Fail") {
            throw exc::runtime_exc_t("handler broke");
        }
        return false;
    }
    bool InvokeWithBinary(const std::wstring& method, const wrap::CInvokeInputArgs&,
                          const blob_ptr_t& in_blob, wrap::CInvokeOutputArgsBuilder&,
                          const blob_ptr_t& out_blob) override {
        if (method != L"Bin") {
            return false;
        }
        out_blob->assign(in_blob->rbegin(), in_blob->rend());
        return true;
    }
    void InvokePrivileged(const std::wstring&, const wrap::CInvokeInputArgs&,
                          wrap::CInvokeOutputArgsBuilder&) override {}
    void OnEnter(const std::wstring& method, const std::wstring&) override {
        events.push_back(L"enter " + method);
    }
    void OnExit(const std::wstring& method, const std::wstring& output) override {
        events.push_back(L"exit " + method + L" " + output);
    }
    void OnFailure(const std::wstring& method, const std::wstring&, const std::exception&) override {
        events.push_back(L"failure " + method);
    }
    bool IsSerialInvokerEnabled() override { return false; }

    std::vector<std::wstring> events;
};

struct owned_text_t {
    wchar_t* text = nullptr;
    ~owned_text_t() { std::free(text); }
};

TEST(InvokeProcedure, CallsTheMethodBetweenTheEnterAndExitHooks) {
    recording_dispatcher_t dispatcher;
    owned_text_t result;
    const auto status = wrap::InvokeProcedure(
        dispatcher, L"Echo", L"<InputArguments><x value=\"1\" /></InputArguments>", &result.text);
    EXPECT_TRUE(status.first);
    EXPECT_EQ(status.second, nullptr);
    EXPECT_EQ(std::wstring(result.text), L"<OutputArguments><x value=\"1\" /></OutputArguments>");
    EXPECT_EQ(dispatcher.events,
              (std::vector<std::wstring>{L"enter Echo",
                                         L"exit Echo <OutputArguments><x value=\"1\" /></OutputArguments>"}));
}

TEST(InvokeProcedure, LogOffSilencesEnterAndExitButNotFailure) {
    recording_dispatcher_t dispatcher;
    owned_text_t result;
    const auto status = wrap::InvokeProcedure(dispatcher, L"Fail",
                                              L"<InputArguments><LogOff /></InputArguments>", &result.text);
    owned_text_t error{status.second};
    EXPECT_FALSE(status.first);
    EXPECT_EQ(std::wstring(error.text), L"handler broke");
    EXPECT_EQ(dispatcher.events, std::vector<std::wstring>{L"failure Fail"});
}

TEST(InvokeProcedure, RejectsMissingNameOrInput) {
    recording_dispatcher_t dispatcher;
    owned_text_t result;
    const auto no_name = wrap::InvokeProcedure(dispatcher, nullptr, L"<InputArguments />", &result.text);
    owned_text_t e1{no_name.second};
    EXPECT_EQ(std::wstring(e1.text), L"Procedure name is not specified.");
    const auto no_input = wrap::InvokeProcedure(dispatcher, L"Echo", nullptr, &result.text);
    owned_text_t e2{no_input.second};
    EXPECT_EQ(std::wstring(e2.text), L"Input arguments is not specified.");
    EXPECT_EQ(dispatcher.events, (std::vector<std::wstring>{L"failure ", L"failure Echo"}));
}

TEST(InvokeProcedure, AnswersTheSerialInvokerQueryWithoutAHandler) {
    recording_dispatcher_t dispatcher;
    owned_text_t result;
    wrap::InvokeProcedure(dispatcher, L"IInvokeDispatcher.IsSerialInvokerEnabled", L"<InputArguments />",
                          &result.text);
    EXPECT_EQ(std::wstring(result.text), L"<OutputArguments><IsEnabled value=\"false\" /></OutputArguments>");
}

TEST(InvokeProcedure, BinaryCallHandsBackTheOutputBytes) {
    recording_dispatcher_t dispatcher;
    owned_text_t result;
    const unsigned char input[] = {1, 2, 3};
    size_t size = 0;
    unsigned char* bytes = nullptr;
    const auto status = wrap::InvokeProcedureWithBinary(dispatcher, L"Bin", L"<InputArguments />",
                                                        sizeof input, input, &result.text, &size, &bytes);
    EXPECT_TRUE(status.first);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + size), (std::vector<unsigned char>{3, 2, 1}));
    std::free(bytes);
}

}  // namespace
