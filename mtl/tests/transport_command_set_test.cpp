#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/invoke_input_args_builder.h"
#include "mtl/transport_command_set.h"
#include "tests/support/what_of.h"

namespace {

// Records which entry a call took; "Bin" echoes the input blob reversed.
class recording_dispatcher_t : public wrap::IInvokeDispatcher {
public:
    bool Invoke(const std::wstring& method, const wrap::CInvokeInputArgs& in,
                wrap::CInvokeOutputArgsBuilder& out) override {
        calls.push_back(L"plain " + method);
        inputs.push_back(in.ToXml());
        if (in.HasArgument("keyBytes")) {
            out.SetValue("key", in.GetUnicode("keyBytes"));
        }
        out.SetValue("fp", in.GetUnicode("ConnectedClientFingerprint", L"-"));
        return true;
    }
    bool InvokeWithBinary(const std::wstring& method, const wrap::CInvokeInputArgs&,
                          const blob_ptr_t& in_blob, wrap::CInvokeOutputArgsBuilder&,
                          const blob_ptr_t& out_blob) override {
        calls.push_back(L"binary " + method + L" " + std::to_wstring(in_blob->size()));
        out_blob->assign(in_blob->rbegin(), in_blob->rend());
        return true;
    }
    void InvokePrivileged(const std::wstring& method, const wrap::CInvokeInputArgs&,
                          wrap::CInvokeOutputArgsBuilder&) override {
        calls.push_back(L"privileged " + method);
    }
    void OnEnter(const std::wstring&, const std::wstring&) override {}
    void OnExit(const std::wstring&, const std::wstring&) override {}
    void OnFailure(const std::wstring&, const std::wstring&, const std::exception&) override {}
    bool IsSerialInvokerEnabled() override { return false; }

    std::vector<std::wstring> calls;
    std::vector<std::wstring> inputs;  // the trees the plain calls read
};

mtl::CMTLCommand::ptr_t command(const std::string& method, const std::string& payload = "") {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("rpcMethod", "M");
    args->SetString("rpcArgs", "<InputArguments />");
    if (!payload.empty()) {
        args->AttachBinaryBlob(boost::make_shared<cnt::array_t<char>>(payload.begin(), payload.end()));
    }
    return boost::make_shared<mtl::CMTLCommand>("Transport", method, args);
}

TEST(TransportCommandSet, PicksThePlainOrTheBinaryCallByCommandAndPayload) {
    auto dispatcher = boost::make_shared<recording_dispatcher_t>();
    mtl::CMtlCommandSet transport(dispatcher, true);
    transport.Execute(command("DoRpc"));
    const auto answered = transport.Execute(command("DoRpc", "abc"));
    transport.Execute(command("DoRpcWithBinary"));
    transport.Execute(command("DoPrivilegedRpc"));
    EXPECT_EQ(dispatcher->calls,
              (std::vector<std::wstring>{L"plain M", L"binary M 3", L"binary M 0", L"privileged M"}));
    const auto blob = answered->TakeBinaryBlob();
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::string(blob->begin(), blob->end()), "cba");
}

TEST(TransportCommandSet, ServerFingerprintReplacesTheClientsOwn) {
    auto dispatcher = boost::make_shared<recording_dispatcher_t>();
    mtl::CMtlCommandSet transport(dispatcher);
    auto forged = command("DoRpc");
    forged->GetArgs()->SetString(
        "rpcArgs", "<InputArguments><ConnectedClientFingerprint value=\"FORGED\" /></InputArguments>");
    forged->GetArgs()->SetString("ConnectedClientFingerprint", "SERVER");
    EXPECT_EQ(transport.Execute(forged)->GetString("rpcResult"),
              "<OutputArguments><fp value=\"SERVER\" /></OutputArguments>");
}

TEST(TransportCommandSet, NoCommentTextOrSecondElementKeepsTheClientsFingerprint) {
    const char* const forgeries[] = {
        "<InputArguments><!--ConnectedClientFingerprint--><ConnectedClientFingerprint value=\"X\"/>"
        "</InputArguments>",
        "<InputArguments>ConnectedClientFingerprint<ConnectedClientFingerprint "
        "value=\"X\"/></InputArguments>",
        "<!--InputArguments--><InputArguments><ConnectedClientFingerprint value=\"X\"/></InputArguments>",
        "<InputArguments><ConnectedClientFingerprint value=\"X\"/><ConnectedClientFingerprint "
        "value=\"X\"><value Val=\"X\"/></ConnectedClientFingerprint></InputArguments>",
    };
    for (const char* forged_args : forgeries) {
        SCOPED_TRACE(forged_args);
        auto dispatcher = boost::make_shared<recording_dispatcher_t>();
        mtl::CMtlCommandSet transport(dispatcher);
        auto forged = command("DoRpc");
        forged->GetArgs()->SetString("rpcArgs", forged_args);
        forged->GetArgs()->SetString("ConnectedClientFingerprint", "SERVER");
        EXPECT_EQ(transport.Execute(forged)->GetString("rpcResult"),
                  "<OutputArguments><fp value=\"SERVER\" /></OutputArguments>");
        ASSERT_EQ(dispatcher->inputs.size(), 1u);
        const wrap::CInvokeInputArgs read(dispatcher->inputs[0]);
        EXPECT_EQ(read.ToMap().at(L"ConnectedClientFingerprint"), L"SERVER");
        EXPECT_EQ(dispatcher->inputs[0].find(L"value=\"X\""), std::wstring::npos);
    }
}

TEST(TransportCommandSet, FailuresCarryTheInvokeLine) {
    auto dispatcher = boost::make_shared<recording_dispatcher_t>();
    mtl::CMtlCommandSet transport(dispatcher);
    auto without_args =
        boost::make_shared<mtl::CMTLCommand>("Transport", "DoRpc", mtl::CMTLCommandArgs::Create());
    EXPECT_EQ(test_support::what_of([&] { transport.Execute(without_args); }),
              "Agent: Argument 'rpcMethod' does not exist\nFailed to invoke rpc command");
    EXPECT_EQ(test_support::what_of([&] { transport.Execute(command("DoPrivilegedRpc")); }),
              "Privileged commands are not allowed for this connection\nFailed to invoke rpc command");
    EXPECT_TRUE(dispatcher->calls.empty());
}

TEST(TransportCommandSet, ArgumentsThatDoNotParseAreQuotedOnlyWhenTheyCannotHoldASecret) {
    const struct {
        const char* method;
        const char* rpc_args;
        bool quoted;
    } cases[] = {
        {"SetDorvexAuthClient", "<InputArguments><keyBytes value=\"SECRET\" /><certBytes", false},
        {"NdmpSetCreds", "<InputArguments><password value=\"SECRET\" /><user", false},
        {"GetShareInfo", "<InputArguments><dataset value=\"SECRET\" /><id", true},
    };
    for (const auto& c : cases) {
        auto dispatcher = boost::make_shared<recording_dispatcher_t>();
        mtl::CMtlCommandSet transport(dispatcher);
        auto call = command("DoRpc");
        call->GetArgs()->SetString("rpcMethod", c.method);
        call->GetArgs()->SetString("rpcArgs", c.rpc_args);
        const std::string what = test_support::what_of([&] { transport.Execute(call); });
        EXPECT_EQ(what.find("SECRET") != std::string::npos, c.quoted) << c.method << ": " << what;
        if (!c.quoted) {
            EXPECT_EQ(what,
                      std::string("The arguments of ") + c.method +
                          " do not parse (not shown: they may hold a secret)\nFailed to invoke rpc command");
        }
        EXPECT_TRUE(dispatcher->calls.empty());
    }
}

TEST(TransportCommandSet, DumpMasksTheSecretTheHandlerReadsUnderAnOverlongName) {
    auto dispatcher = boost::make_shared<recording_dispatcher_t>();
    mtl::CMtlCommandSet transport(dispatcher);
    auto call = command("DoRpc");
    // C1 82: an overlong "B", which the handler's decoding reads as one.
    call->GetArgs()->SetString("rpcArgs", "<InputArguments><key\xC1\x82ytes value=\"S\"/></InputArguments>");
    EXPECT_EQ(transport.DumpCommand(*call).find("value=\"S\""), std::string::npos)
        << transport.DumpCommand(*call);
    EXPECT_EQ(transport.Execute(call)->GetString("rpcResult"),
              "<OutputArguments><key value=\"S\" /><fp value=\"-\" /></OutputArguments>");
}

TEST(TransportCommandSet, DumpMasksTheSecretsOfRpcArgsOnly) {
    mtl::CMtlCommandSet transport(boost::make_shared<recording_dispatcher_t>());
    auto call = command("DoRpc");
    call->GetArgs()->SetString("rpcMethod", "SetDorvexAuthClient");
    call->GetArgs()->SetString(
        "rpcArgs", "<InputArguments><keyBytes value=\"SECRET\" /><certBytes value=\"C\" /></InputArguments>");
    const std::string dump = transport.DumpCommand(*call);
    EXPECT_EQ(dump.find("SECRET"), std::string::npos);
    EXPECT_NE(dump.find("keyBytes value=\"***\""), std::string::npos);
    EXPECT_NE(call->GetArgs()->GetString("rpcArgs").find("SECRET"),
              std::string::npos);  // the command is intact
}

}  // namespace

namespace {

// The tree a handler read before "rpcArgs" was parsed as it stands: through its wide form, and
// with the server's fingerprint, printed and read again; or that reading's failure.
std::string tree_read_through_the_wide_form(const mtl::CMTLCommandArgs& args) {
    return test_support::what_of([&] {
        if (!args.Contains("ConnectedClientFingerprint")) {
            throw exc::runtime_exc_t(
                util::wide_to_utf8(wrap::CInvokeInputArgs(args.GetWString("rpcArgs")).ToXml()));
        }
        wrap::CInvokeInputArgsBuilder builder(args.GetWString("rpcArgs"));
        builder.ReplaceValue("ConnectedClientFingerprint",
                             util::utf8_to_wide(args.GetString("ConnectedClientFingerprint")));
        throw exc::runtime_exc_t(util::wide_to_utf8(wrap::CInvokeInputArgs(builder.ToXml()).ToXml()));
    });
}

std::string tree_read(const mtl::CMTLCommandArgs& args) {
    return test_support::what_of([&] {
        throw exc::runtime_exc_t(util::wide_to_utf8(mtl::CMtlCommandSet::ParseRpcArgs(args).ToXml()));
    });
}

}  // namespace

// "rpcArgs" is read as it stands when that gives the tree its wide form gave, and through that
// form when not: the handler reads the same tree (or the same failure) for every text.
TEST(TransportCommandSet, RpcArgsReadAsTheyStandGiveTheTreeTheWideFormGave) {
    const std::string cases[] = {
        "<InputArguments><dataset value=\"pool/a\" /></InputArguments>",
        "<InputArguments><ConnectedClientFingerprint value=\"forged\" /><x value=\"\xC3\xA9\" "
        "/></InputArguments>",
        "<InputArguments><x value=\"&amp;#x41;\" /><y>&amp;#x42;</y></InputArguments>",  // prints as a
                                                                                         // reference
        "<InputArguments><x value=\"&#xE9;\" /></InputArguments>",  // one byte, not UTF-8
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><InputArguments><x value=\"&#xE9;\" /></InputArguments>",
        "<InputArguments><x value=\"a & b\" /><!-- c --><y><![CDATA[<z>]]></y></InputArguments>",
        "<InputArguments><\xC1\x81 value=\"overlong name\" /></InputArguments>",  // not canonical UTF-8
        "<InputArguments><x value=\"\xC3\" /></InputArguments>",                  // not UTF-8
        "<Other />",
        "<InputArguments><x value=\"unclosed /></InputArguments>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        for (const bool fingerprint : {false, true}) {
            auto args = mtl::CMTLCommandArgs::Create();
            args->SetString("rpcArgs", text);
            if (fingerprint) {
                args->SetString("ConnectedClientFingerprint", "0123456789ABCDEF0123456789ABCDEF01234567");
            }
            EXPECT_EQ(tree_read(*args), tree_read_through_the_wide_form(*args));
        }
    }
}

// A value longer than the dump can show is shown by its length only, in every command's dump.
TEST(TransportCommandSet, DumpShowsALongValueByItsLengthOnly) {
    mtl::CMtlCommandSet transport(boost::make_shared<recording_dispatcher_t>());
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("rpcMethod", "SetDorvexAuthClient");
    const std::string rpc_args =
        "<InputArguments><keyBytes value=\"" + std::string(70000, 'k') + "\" /></InputArguments>";
    args->SetString("rpcArgs", rpc_args);
    args->SetStringArray("list", std::vector<std::string>{"short", std::string(70000, 'l')});
    const std::string dump = transport.DumpCommand(mtl::CMTLCommand("Transport", "DoRpc", args));
    EXPECT_NE(dump.find("  (EString) rpcArgs = {EString: " + std::to_string(rpc_args.size()) + " bytes}\n"),
              std::string::npos)
        << dump.substr(0, 600);
    EXPECT_NE(dump.find("{EStringArray: 70000 bytes}"), std::string::npos) << dump.substr(0, 2000);
    EXPECT_EQ(dump.find("kkkk"), std::string::npos);
    EXPECT_EQ(dump.find("llll"), std::string::npos);
}
