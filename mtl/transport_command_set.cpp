#include "mtl/transport_command_set.h"

#include <functional>
#include <vector>

#include <tinyxml.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/credential_methods.h"
#include "mtl/invoke_input_args_builder.h"
#include "mtl/invoke_output_args_builder.h"

namespace mtl {

namespace {

const char kFingerprint[] = "ConnectedClientFingerprint";

// Whether a text of the tree reads back unchanged once the tree is printed: the printer escapes
// every "&", "<", ">", quote and control byte, but the wide form of the printed tree takes only
// UTF-8 (a character reference read outside UTF-8 gives the tree a byte of its own).
bool reads_back_unchanged(const std::string& text) {
    return util::is_canonical_utf8(text);
}

bool tree_reads_back_unchanged(const TiXmlNode& top) {
    std::vector<const TiXmlNode*> pending{&top};
    while (!pending.empty()) {
        const TiXmlNode* const node = pending.back();
        pending.pop_back();
        if (node->ToText() != nullptr && !reads_back_unchanged(node->ValueStr())) {
            return false;
        }
        if (const TiXmlElement* element = node->ToElement()) {
            for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                if (!reads_back_unchanged(attribute->ValueStr())) {
                    return false;
                }
            }
        }
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            pending.push_back(child);
        }
    }
    return true;
}

// Reads "rpcArgs" (`text`) into the method's input tree as its wide form reads, without that form:
// a text that is not canonical UTF-8 reads as its sequences in their shortest form, which is what
// the wide form prints. `let_go`, when given, drops the text once it is parsed, so that a text of
// many megabytes is not held beside its tree; `secret` is asked before it is dropped when a later
// failure may quote what the tree printed.
wrap::CInvokeInputArgs read_rpc_args(const std::string& text, const CMTLCommandArgs& args,
                                     const std::function<void()>& let_go,
                                     const std::function<void()>& secret) {
    xmlpp::xml_document_ptr_t document;
    if (util::is_canonical_utf8(text)) {
        document = xmlpp::ParseReceivedDocument(text);
    } else {
        // Refused before anything of it is copied when it does not decode.
        document = xmlpp::ParseReceivedDocument(util::utf8_reencoded(text));
    }
    const bool fingerprint = args.Contains(kFingerprint);
    // The handler reads the tree as printed and read again; it is that tree already unless a text
    // of it reads back otherwise.
    const bool printed_again = fingerprint && !tree_reads_back_unchanged(*document);
    if (printed_again && secret) {
        secret();
    }
    if (let_go) {
        let_go();  // `text` is gone
    }
    if (!fingerprint) {
        return wrap::CInvokeInputArgs(document);
    }
    std::string printed;
    {
        wrap::CInvokeInputArgsBuilder builder(document);
        builder.ReplaceValue(kFingerprint, util::utf8_to_wide(args.GetString(kFingerprint)));
        if (!printed_again) {
            return wrap::CInvokeInputArgs(document);
        }
        printed = xmlpp::SerializeDocument(document);
        document.reset();  // the builder's share goes with it
    }
    if (!util::is_canonical_utf8(printed)) {
        printed = util::utf8_reencoded(printed);
    }
    return wrap::CInvokeInputArgs(xmlpp::ParseReceivedDocument(printed));
}

}  // namespace

CMtlCommandSet::CMtlCommandSet(wrap::IInvokeDispatcher::ptr_t dispatcher, bool privileged)
    : dispatcher_(std::move(dispatcher)), privileged_(privileged) {}

wrap::CInvokeInputArgs CMtlCommandSet::ParseRpcArgs(const CMTLCommandArgs& args) {
    return read_rpc_args(args.string_value("rpcArgs"), args, {}, {});
}

wrap::CInvokeInputArgs CMtlCommandSet::parse_rpc_args(const std::wstring& rpc_method, CMTLCommandArgs& args) {
    const std::string method = util::wide_to_utf8_nothrow(rpc_method);
    bool secret_known = false;
    bool secret = false;
    const auto check_secret = [&] {
        if (!secret_known) {
            secret = args.Contains("rpcArgs") && MayHoldSecret(method, args.string_value("rpcArgs"));
            secret_known = true;
        }
    };
    try {
        return read_rpc_args(
            args.string_value("rpcArgs"), args, [&] { args.Remove("rpcArgs"); }, check_secret);
    } catch (const std::exception&) {
        // The reader's failure quotes the start of the text: of arguments that may hold a secret,
        // only the fact is told.
        check_secret();
        if (secret) {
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
    // UTF-8 straight away: the answer may be many megabytes, four bytes a character wide.
    result->SetString("rpcResult", out.ToXmlUtf8());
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
        const std::string& rpc_args = args.string_value("rpcArgs");
        if (rpc_args.size() > CMTLCommandArgs::kMaxDumpedValueBytes) {
            // The dump shows so long a value by its length only: nothing to mask, nothing to
            // parse or copy again.
            return command.ToString();
        }
        const std::string method = args.Contains("rpcMethod") ? args.GetString("rpcMethod") : std::string();
        auto shown_args = args.Clone();
        shown_args->SetString("rpcArgs", MaskInvokeArgsText(method, rpc_args));
        return CMTLCommand(command.GetClass(), command.GetMethod(), shown_args).ToString();
    } catch (const std::exception&) {
        return command.GetClass() + "." + command.GetMethod() + " (arguments not shown)\n";
    }
}

}  // namespace mtl
