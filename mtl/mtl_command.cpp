#include "mtl/mtl_command.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mtl_stream.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "mtl/detail/document_root.h"
#include "mtl/detail/dump_lines.h"
#include "mtl/utility/frame_budget.h"

namespace mtl {
namespace {

const char kParseContext[] = "Agent: Failed to parse MTL command: ";

}  // namespace

CMTLCommand::CMTLCommand() : class_("!"), method_("!"), args_(CMTLCommandArgs::Create()), nolog_(false) {}

CMTLCommand::CMTLCommand(const std::string& class_name, const std::string& method,
                         CMTLCommandArgs::ptr_t args)
    : class_(class_name), method_(method), args_(std::move(args)), nolog_(false) {
    if (!args_) {
        throw exc::runtime_exc_t("CMTLCommand::CMTLCommand(): Incorrect parameter <args: {null}>");
    }
    nolog_ = args_->GetBoolean("nolog", false);
}

void CMTLCommand::Write(const CMtlFeatureSet& features, CMTLStream& stream) const {
    const bool binary = args_->HasBinaryBlob();
    const xmlpp::xml_document_ptr_t document = xmlpp::CreateDocument();
    const xmlpp::CXmlNode root = xmlpp::CreateChildElement(xmlpp::CXmlNode(document), "MTLCommand");
    xmlpp::SetAttribute(root, "class", class_);
    xmlpp::SetAttribute(root, "method", method_);
    if (nolog_) {
        xmlpp::SetAttribute(root, "nolog", "true");
    }
    if (binary) {
        xmlpp::SetAttribute(root, "binary", "true");
    }
    stream.WriteMessage(xmlpp::SerializeDocument(document));
    args_->WriteTo(features, stream);
    if (binary) {
        args_->WriteBinary(features, stream);
    }
    stream.Flush();
}

void CMTLCommand::Read(const CMtlFeatureSet& features, CMTLStream& stream) {
    std::string text;
    try {
        text = stream.ReadMessage();
    } catch (const utility::frame_refused_exc_t&) {
        // Its argument document follows all the same: read past it too, to stay in step.
        try {
            stream.ReadMessage();
        } catch (const utility::frame_refused_exc_t&) {
        }
        throw;
    }
    const xmlpp::CXmlNode root = detail::find_document_root(text, "MTLCommand");
    std::string().swap(text);
    if (root.IsNull()) {
        throw exc::runtime_exc_t(std::string(kParseContext) + "Root node 'MTLCommand' is not found");
    }
    std::string class_name;
    if (!xmlpp::TryGetAttribute(root, "class", class_name)) {
        throw exc::runtime_exc_t(std::string(kParseContext) + "Attribute 'class' is not found");
    }
    std::string method;
    if (!xmlpp::TryGetAttribute(root, "method", method)) {
        throw exc::runtime_exc_t(std::string(kParseContext) + "Attribute 'method' is not found");
    }
    bool nolog = false;
    xmlpp::TryGetBoolAttribute(root, "nolog", nolog);
    bool binary = false;
    xmlpp::TryGetBoolAttribute(root, "binary", binary);
    class_ = std::move(class_name);
    method_ = std::move(method);
    nolog_ = nolog;

    try {
        args_->ReadFrom(features, stream);
    } catch (const utility::frame_refused_exc_t&) {
        // The payload it announced follows all the same: read past it too, to stay in step.
        if (binary) {
            try {
                args_->ReadBinary(features, stream);
            } catch (const utility::frame_refused_exc_t&) {
            }
        }
        throw;
    }
    if (binary) {
        args_->ReadBinary(features, stream);
    }
}

CMTLCommand::ptr_t CMTLCommand::Create(const CMtlFeatureSet& features, CMTLStream& stream) {
    auto command = boost::make_shared<CMTLCommand>();
    command->Read(features, stream);
    return command;
}

std::string CMTLCommand::ToString() const {
    return detail::solid_dump_line() + class_ + "." + method_ + "\n" + args_->Dump() +
           detail::dashed_dump_line();
}

}  // namespace mtl
