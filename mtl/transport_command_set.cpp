#include "mtl/transport_command_set.h"

#include <vector>

#include <tinyxml.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/peer_text.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/credential_methods.h"
#include "mtl/invoke_input_args_builder.h"
#include "mtl/invoke_output_args_builder.h"

namespace mtl {

namespace {

const char kFingerprint[] = "ConnectedClientFingerprint";

// Whether a text of the tree reads back unchanged once the tree is printed: TinyXML prints a
// "&#x" in a value as it stands (so it reads back as a reference), and the wide form of the
// printed tree takes only UTF-8.
bool reads_back_unchanged(const std::string& text) {
    return text.find("&#x") == std::string::npos && util::is_canonical_utf8(text);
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

}  // namespace

CMtlCommandSet::CMtlCommandSet(wrap::IInvokeDispatcher::ptr_t dispatcher, bool privileged)
    : dispatcher_(std::move(dispatcher)), privileged_(privileged) {}

wrap::CInvokeInputArgs CMtlCommandSet::ParseRpcArgs(const CMTLCommandArgs& args) {
    const std::string& text = args.string_value("rpcArgs");
    if (!util::is_canonical_utf8(text)) {
        // Its wide form differs from it, or fails: the handler reads what that form gives.
        if (!args.Contains(kFingerprint)) {
            return wrap::CInvokeInputArgs(util::utf8_to_wide(text));
        }
        wrap::CInvokeInputArgsBuilder builder(util::utf8_to_wide(text));
        builder.ReplaceValue(kFingerprint, util::utf8_to_wide(args.GetString(kFingerprint)));
        return wrap::CInvokeInputArgs(builder.ToXml());
    }
    // The text is its wide form's UTF-8: it is parsed as it stands, with no wide copy (four bytes
    // a character) of what may be most of a command frame.
    xmlpp::xml_document_ptr_t document = xmlpp::ParseDocument(text);
    if (!args.Contains(kFingerprint)) {
        return wrap::CInvokeInputArgs(document);
    }
    wrap::CInvokeInputArgsBuilder builder(document);
    builder.ReplaceValue(kFingerprint, util::utf8_to_wide(args.GetString(kFingerprint)));
    // The handler reads the tree as printed and read again; it is that tree already unless a
    // text of it reads back otherwise.
    if (!tree_reads_back_unchanged(*document)) {
        return wrap::CInvokeInputArgs(builder.ToXml());
    }
    return wrap::CInvokeInputArgs(document);
}

wrap::CInvokeInputArgs CMtlCommandSet::parse_rpc_args(const std::wstring& rpc_method,
                                                      const CMTLCommandArgs& args) {
    try {
        return ParseRpcArgs(args);
    } catch (const std::exception&) {
        // The reader's failure quotes the start of the text: of arguments that may hold a secret,
        // only the fact is told.
        const std::string method = util::wide_to_utf8_nothrow(rpc_method);
        if (args.Contains("rpcArgs") && MayHoldSecret(method, args.string_value("rpcArgs"))) {
            throw exc::runtime_exc_t("The arguments of %1 do not parse (not shown: they may hold a secret)",
                                     util::peer_text(method));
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
        throw exc::runtime_exc_t("Unknown or unsupported command: '%1'.", util::peer_text(method));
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
