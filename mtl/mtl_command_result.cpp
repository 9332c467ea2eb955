#include "mtl/mtl_command_result.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mtl_stream.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "mtl/detail/document_root.h"
#include "mtl/detail/dump_lines.h"

namespace mtl {
namespace {

const char kParseContext[] = "Agent: Failed to parse MTL command result: ";

}  // namespace

CMTLCommandResult::CMTLCommandResult() : failed_(false), args_(CMTLCommandArgs::Create()) {}

CMTLCommandResult::CMTLCommandResult(const std::exception& e)
    : failed_(true), exception_(exc::get_what_with_trace_info(e)), args_(CMTLCommandArgs::Create()) {}

CMTLCommandResult::ptr_t CMTLCommandResult::CreateSucceeded(const CMTLCommandArgs::ptr_t& args) {
    if (!args) {
        throw exc::runtime_exc_t("CMTLCommandResult::CreateSucceeded(): Incorrect parameter <args: {null}>");
    }
    auto result = boost::make_shared<CMTLCommandResult>();
    result->args_ = args;
    return result;
}

CMTLCommandResult::ptr_t CMTLCommandResult::CreateFailed(const std::exception& e) {
    return boost::make_shared<CMTLCommandResult>(e);
}

CMTLCommandResult::ptr_t CMTLCommandResult::Create(const CMtlFeatureSet& features, CMTLStream& stream) {
    auto result = boost::make_shared<CMTLCommandResult>();
    result->Read(features, stream);
    return result;
}

void CMTLCommandResult::ThrowIfFailed() const {
    if (failed_) {
        throw exc::runtime_exc_t(exception_);
    }
}

void CMTLCommandResult::Write(const CMtlFeatureSet& features, CMTLStream& stream) const {
    const bool binary = args_->HasBinaryBlob();
    const xmlpp::xml_document_ptr_t document = xmlpp::CreateDocument();
    const xmlpp::CXmlNode root = xmlpp::CreateChildElement(xmlpp::CXmlNode(document), "MTLCommandResult");
    xmlpp::SetAttribute(root, "result", failed_ ? "false" : "true");
    xmlpp::SetAttribute(root, "exception", exception_);
    if (binary) {
        xmlpp::SetAttribute(root, "binary", "true");
    }
    stream.WriteMessage(xmlpp::SerializeDocument(document));
    if (failed_) {
        return;  // nothing follows a failed result, whatever "binary" said
    }
    args_->WriteTo(features, stream);
    if (binary) {
        args_->WriteBinary(features, stream);
    }
}

void CMTLCommandResult::Read(const CMtlFeatureSet& features, CMTLStream& stream) {
    const xmlpp::CXmlNode root = detail::find_document_root(stream.ReadMessage(), "MTLCommandResult");
    if (root.IsNull()) {
        throw exc::runtime_exc_t(std::string(kParseContext) + "Root node 'MTLCommandResult' is not found");
    }
    bool succeeded = false;
    if (!xmlpp::TryGetBoolAttribute(root, "result", succeeded)) {
        throw exc::runtime_exc_t(std::string(kParseContext) + "Attribute 'result' is not found");
    }
    std::string exception;
    if (!xmlpp::TryGetAttribute(root, "exception", exception)) {
        throw exc::runtime_exc_t(std::string(kParseContext) + "Attribute 'exception' is not found");
    }
    bool binary = false;
    xmlpp::TryGetBoolAttribute(root, "binary", binary);
    failed_ = !succeeded;
    exception_ = exception;
    exception_type_.clear();

    if (failed_) {
        xmlpp::TryGetAttribute(root, "exceptionType", exception_type_);
        args_->Clear();
        return;
    }
    args_->ReadFrom(features, stream);
    if (binary) {
        args_->ReadBinary(features, stream);
    }
}

std::string CMTLCommandResult::ToString() const {
    std::string text = detail::dashed_dump_line();
    if (failed_) {
        text += "Result exception:\n" + exception_ + "\n";
    } else {
        const std::string dump = args_->Dump();
        if (!dump.empty()) {
            text += "Result\n" + dump;
        }
    }
    return text + detail::solid_dump_line();
}

}  // namespace mtl
