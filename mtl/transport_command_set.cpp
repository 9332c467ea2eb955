#include "mtl/transport_command_set.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/credential_methods.h"
#include "mtl/invoke_input_args_builder.h"
#include "mtl/invoke_output_args_builder.h"

namespace mtl {

namespace {

const char kFingerprint[] = "ConnectedClientFingerprint";

}  // namespace

CMtlCommandSet::CMtlCommandSet(wrap::IInvokeDispatcher::ptr_t dispatcher, bool privileged)
    : dispatcher_(std::move(dispatcher)), privileged_(privileged) {}

wrap::CInvokeInputArgs CMtlCommandSet::ParseRpcArgs(const CMTLCommandArgs& args) {
    if (!args.Contains(kFingerprint)) {
        return wrap::CInvokeInputArgs(args.GetWString("rpcArgs"));
    }
    wrap::CInvokeInputArgsBuilder builder(args.GetWString("rpcArgs"));
    builder.ReplaceValue(kFingerprint, util::utf8_to_wide(args.GetString(kFingerprint)));
    return wrap::CInvokeInputArgs(builder.ToXml());
}

wrap::CInvokeInputArgs CMtlCommandSet::parse_rpc_args(const std::wstring& rpc_method,
                                                      const CMTLCommandArgs& args) {
    try {
        return ParseRpcArgs(args);
    } catch (const std::exception&) {
        // The reader's failure quotes the start of the text: of arguments that may hold a secret,
        // only the fact is told.
        const std::string method = util::wide_to_utf8_nothrow(rpc_method);
        if (args.Contains("rpcArgs") && MayHoldSecret(method, args.GetString("rpcArgs"))) {
            throw exc::runtime_exc_t("The arguments of %1 do not parse (not shown: they may hold a secret)",
                                     method);
        }
        throw;
    }
}

CMTLCommandArgs::ptr_t CMtlCommandSet::Execute(const CMTLCommand::ptr_t& command) {
    try {
        return run(*command);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to invoke rpc command", e);
    }
}

CMTLCommandArgs::ptr_t CMtlCommandSet::run(const CMTLCommand& command) {
    const std::string method = command.GetMethod();
    const bool plain = method == "DoRpc";
    const bool binary = method == "DoRpcWithBinary";
    const bool privileged = method == "DoPrivilegedRpc";
    if (!plain && !binary && !privileged) {
        throw exc::runtime_exc_t("Unknown or unsupported command: '%1'.", method);
    }
    if (privileged && !privileged_) {
        throw exc::runtime_exc_t("Privileged commands are not allowed for this connection");
    }
    CMTLCommandArgs& args = *command.GetArgs();
    const std::wstring rpc_method = args.GetWString("rpcMethod");
    const wrap::CInvokeInputArgs in = parse_rpc_args(rpc_method, args);
    wrap::CInvokeOutputArgsBuilder out;
    CMTLCommandArgs::ptr_t result = CMTLCommandArgs::Create();
    if (privileged) {
        dispatcher_->InvokePrivileged(rpc_method, in, out);
    } else if (binary || args.HasBinaryBlob()) {
        CMTLCommandArgs::blob_ptr_t in_blob =
            args.HasBinaryBlob() ? args.TakeBinaryBlob() : boost::make_shared<cnt::array_t<char>>();
        auto out_blob = boost::make_shared<cnt::array_t<char>>();
        dispatcher_->InvokeWithBinary(rpc_method, in, in_blob, out, out_blob);
        result->AttachBinaryBlob(out_blob);
    } else {
        dispatcher_->Invoke(rpc_method, in, out);
    }
    result->SetWString("rpcResult", out.ToXml());
    return result;
}

std::string CMtlCommandSet::DumpCommand(const CMTLCommand& command) const {
    const CMTLCommandArgs& args = *command.GetArgs();
    if (!args.Contains("rpcArgs")) {
        return command.ToString();
    }
    // A copy whose "rpcArgs" shows no secret; the command itself is not touched. Whatever
    // cannot be read is left out rather than shown unmasked.
    try {
        const std::string method = args.Contains("rpcMethod") ? args.GetString("rpcMethod") : std::string();
        auto shown_args = args.Clone();
        shown_args->SetString("rpcArgs", MaskInvokeArgsText(method, args.GetString("rpcArgs")));
        return CMTLCommand(command.GetClass(), command.GetMethod(), shown_args).ToString();
    } catch (const std::exception&) {
        return command.GetClass() + "." + command.GetMethod() + " (arguments not shown)\n";
    }
}

}  // namespace mtl
