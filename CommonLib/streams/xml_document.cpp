#include "CommonLib/streams/xml_document.h"

#include <exception>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/whole_file.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/threads/posix_file.h"

CXmlDocument::CXmlDocument() : document_(xmlpp::CreateDocument()), node_(document_) {}

CXmlDocument::CXmlDocument(const std::string& version, const std::string& encoding,
                           const std::string& standalone)
    : document_(xmlpp::CreateDocumentWithDeclaration(version, encoding, standalone)), node_(document_) {}

CXmlDocument::CXmlDocument(const std::string& text)
    : document_(xmlpp::ParseDocument(text)), node_(document_) {}

CXmlDocument::CXmlDocument(xmlpp::xml_document_ptr_t document, const xmlpp::CXmlNode& node)
    : document_(std::move(document)), node_(node) {}

CXmlDocument CXmlDocument::LoadFromFile(const std::string& path) {
    try {
        std::string text;
        read_all_file(*posix::posix_file_t::OpenForRead(path), text);
        return CXmlDocument(text);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to load from file [%2].", "CXmlDocument", path, e);
    }
}

std::string CXmlDocument::Serialize(bool friendly) const {
    try {
        return friendly ? xmlpp::SerializeDocumentIndented(document_) : xmlpp::SerializeDocument(document_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to serialize (friendly: %2).", "XmlDocument",
                                friendly ? "true" : "false", e);
    }
}

std::string CXmlDocument::ToString() const {
    return Serialize(true);
}

void CXmlDocument::SaveToFile(const std::string& path, bool friendly) const {
    try {
        const std::string text = Serialize(friendly);
        const posix::posix_file_ptr_t file = posix::posix_file_t::CreateOrOpen(path);
        // Cut first, so that a longer old document leaves nothing behind the new one.
        file->set_size(0);
        file->set_pos(0);
        write_all_file(*file, text);
        file->close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to save to file [%2].", "CXmlDocument", path, e);
    }
}

xmlpp::CXmlNode CXmlDocument::CreateRootNode(const std::string& name) {
    return xmlpp::AddChild(node_, name);
}

xmlpp::CXmlNode CXmlDocument::GetRootNode() const {
    const xmlpp::CXmlNode root = xmlpp::GetFirstChildElement(node_);
    if (root.IsNull()) {
        throw exc::runtime_exc_t(std::string("XML root node was not found."));
    }
    return root;
}

xmlpp::CXmlNode CXmlDocument::GetRootNode(const std::string& name) const {
    const xmlpp::CXmlNode root = xmlpp::FindChild(node_, name);
    if (root.IsNull()) {
        throw exc::runtime_exc_t("XML root node [%1] was not found.", name);
    }
    return root;
}
