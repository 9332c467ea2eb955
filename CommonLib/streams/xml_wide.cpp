#include "CommonLib/streams/xml_wide.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/text/text_encoding.h"

namespace xmlpp {
namespace {

std::string u8(const std::wstring& text) {
    return util::wide_to_utf8(text);
}

std::wstring wide(const std::string& text) {
    return util::utf8_to_wide(text);
}

[[noreturn]] void throw_null_node() {
    throw exc::runtime_exc_t("XML node is null");
}

// TinyXML's loader turns "\r\n" and a lone "\r" into "\n" before parsing.
std::string normalise_line_ends(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

}  // namespace

xml_document_ptr_t ParseDocumentW(const std::wstring& text) {
    return ParseDocument(u8(text));
}

std::wstring SerializeDocumentW(const xml_document_ptr_t& document) {
    return wide(SerializeDocument(document));
}

std::wstring GetOuterXmlW(const CXmlNode& node) {
    if (node.IsNull()) {
        throw_null_node();
    }
    return wide(GetOuterXml(node));
}

CXmlNode CreateChildElementW(const CXmlNode& parent, const std::wstring& name) {
    return CreateChildElement(parent, u8(name));
}

CXmlNode GetChildW(const CXmlNode& node, const std::wstring& name) {
    return GetChild(node, u8(name));
}

CXmlNode FindChildW(const CXmlNode& node, const std::wstring& name) {
    return FindChild(node, u8(name));
}

std::wstring GetNodeNameW(const CXmlNode& node) {
    return wide(GetNodeName(node));
}

std::wstring GetElementTextW(const CXmlNode& node) {
    return wide(GetElementText(node));
}

void AppendTextW(const CXmlNode& node, const std::wstring& text) {
    AppendText(node, u8(text));
}

void GetChildrenByNameW(const CXmlNode& node, const std::wstring& name, std::vector<CXmlNode>& children) {
    const std::string wanted = u8(name);
    std::vector<CXmlNode> all;
    GetChildNodes(node, all);
    for (const CXmlNode& child : all) {
        if (IsElement(child) && GetNodeName(child) == wanted) {
            children.push_back(child);
        }
    }
}

void ClearChildren(const CXmlNode& node) {
    if (!node.IsNull()) {
        node.GetNodePtr()->Clear();
    }
}

CXmlNode InsertChildCopy(const CXmlNode& parent, const CXmlNode& child) {
    if (parent.IsNull() || child.IsNull()) {
        throw_null_node();
    }
    // Refused here rather than by TinyXML, which would also mark an error on the parent's
    // document.
    if (child.GetNodePtr()->Type() == TiXmlNode::TINYXML_DOCUMENT) {
        return CXmlNode(parent, nullptr);
    }
    return CXmlNode(parent, parent.GetNodePtr()->InsertEndChild(*child.GetNodePtr()));
}

bool HasAttributeW(const CXmlNode& node, const std::wstring& name) {
    std::string ignored;
    return TryGetAttribute(node, u8(name), ignored);
}

void SetAttributeW(const CXmlNode& node, const std::wstring& name, const std::wstring& value) {
    SetAttribute(node, u8(name), u8(value));
}

std::wstring GetAttributeW(const CXmlNode& node, const std::wstring& name) {
    return wide(GetAttribute(node, u8(name)));
}

bool TryGetAttributeW(const CXmlNode& node, const std::wstring& name, std::wstring& out) {
    std::string value;
    if (!TryGetAttribute(node, u8(name), value)) {
        return false;
    }
    out = wide(value);
    return true;
}

void SetBoolAttributeW(const CXmlNode& node, const std::wstring& name, bool value) {
    SetBoolAttribute(node, u8(name), value);
}

bool GetBoolAttributeW(const CXmlNode& node, const std::wstring& name) {
    return GetBoolAttribute(node, u8(name));
}

void SetIntAttributeW(const CXmlNode& node, const std::wstring& name, int value) {
    SetIntAttribute(node, u8(name), value);
}

int GetIntAttributeW(const CXmlNode& node, const std::wstring& name) {
    return GetIntAttribute(node, u8(name));
}

int ParseIntAttributeW(const CXmlNode& node, const std::wstring& name) {
    return ParseIntAttribute(node, u8(name));
}

void SetUInt64AttributeW(const CXmlNode& node, const std::wstring& name, uint64_t value) {
    SetUInt64Attribute(node, u8(name), value);
}

uint64_t GetUInt64AttributeW(const CXmlNode& node, const std::wstring& name) {
    return GetUInt64Attribute(node, u8(name));
}

uint64_t GetUInt64AttributeOrZeroW(const CXmlNode& node, const std::wstring& name) {
    const std::string key = u8(name);
    std::string ignored;
    if (!TryGetAttribute(node, key, ignored)) {
        return 0;
    }
    return GetUInt64Attribute(node, key);
}

void SetGuidAttributeW(const CXmlNode& node, const std::wstring& name, const guid::guid_t& value) {
    SetGuidAttribute(node, u8(name), value);
}

guid::guid_t GetGuidAttributeW(const CXmlNode& node, const std::wstring& name) {
    return GetGuidAttribute(node, u8(name));
}

CXmlNode DocumentToNode(const xml_document_ptr_t& document) {
    if (!document) {
        throw exc::runtime_exc_t("Failed to convert document to node");
    }
    return CXmlNode(document);
}

CXmlNode CreateRootElement(const xml_document_ptr_t& document, const std::wstring& name) {
    // A null document gives a null handle, which CreateChildElement refuses with its text.
    return CreateChildElement(CXmlNode(document), u8(name));
}

CXmlNode GetDocumentChildW(const xml_document_ptr_t& document, const std::wstring& name) {
    if (document) {
        const std::string wanted = u8(name);
        const CXmlNode top(document);
        for (TiXmlNode* child = document->FirstChild(); child != nullptr; child = child->NextSibling()) {
            if (child->Type() == TiXmlNode::TINYXML_ELEMENT && wanted == child->Value()) {
                return CXmlNode(top, child);
            }
        }
    }
    throw exc::runtime_exc_t("Can't get child with name %1", util::wide_to_mb(name));
}

xml_document_ptr_t LoadDocumentFromFile(const std::wstring& path) {
    const std::string file = u8(path);
    std::ifstream input(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // Deep nesting is refused before TinyXML recurses into it, as ParseDocument does.
    if (!input.is_open() || input.bad() || detail::exceeds_nesting_limit(text)) {
        throw exc::runtime_exc_t("Cannot load file '%1'", file);
    }
    xml_document_ptr_t document = CreateDocument();
    document->SetValue(file);
    document->Parse(normalise_line_ends(text).c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document->Error()) {
        throw exc::runtime_exc_t("Cannot load file '%1'", file);
    }
    return document;
}

}  // namespace xmlpp
