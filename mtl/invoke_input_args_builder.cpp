#include "mtl/invoke_input_args_builder.h"

#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_wide.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/invoke_input_args.h"

namespace wrap {

namespace {
const wchar_t kRoot[] = L"InputArguments";
}  // namespace

CInvokeInputArgsBuilder::CInvokeInputArgsBuilder()
    : document_(xmlpp::CreateDocument()), root_(xmlpp::CreateRootElement(document_, kRoot)) {}

CInvokeInputArgsBuilder::CInvokeInputArgsBuilder(const std::wstring& xml)
    : document_(xmlpp::ParseDocumentW(xml)),
      root_(xmlpp::GetChildW(xmlpp::DocumentToNode(document_), kRoot)) {}

CInvokeInputArgsBuilder::CInvokeInputArgsBuilder(xmlpp::xml_document_ptr_t document)
    : document_(std::move(document)), root_(xmlpp::GetChildW(xmlpp::DocumentToNode(document_), kRoot)) {}

std::wstring CInvokeInputArgsBuilder::ToXml() const {
    return xmlpp::SerializeDocumentW(document_);
}

xmlpp::CXmlNode CInvokeInputArgsBuilder::AddArgumentNode(const std::string& name) {
    return xmlpp::CreateChildElement(root_, name);
}

void CInvokeInputArgsBuilder::SetValue(const std::string& name, const std::wstring& value) {
    xmlpp::SetAttributeW(AddArgumentNode(name), L"value", value);
}

void CInvokeInputArgsBuilder::SetUnicode(const std::string& name, const std::wstring& value) {
    SetValue(name, value);
}

void CInvokeInputArgsBuilder::SetMultibyte(const std::string& name, const std::string& value) {
    SetValue(name, util::utf8_to_wide(value));
}

void CInvokeInputArgsBuilder::SetGuid(const std::string& name, const guid::guid_t& value) {
    SetValue(name, value.ToWString());
}

void CInvokeInputArgsBuilder::SetInt(const std::string& name, int32_t value) {
    SetValue(name, std::to_wstring(value));
}

void CInvokeInputArgsBuilder::SetUInt64(const std::string& name, uint64_t value) {
    SetValue(name, std::to_wstring(value));
}

void CInvokeInputArgsBuilder::SetBool(const std::string& name, bool value) {
    SetValue(name, util::bool_to_wstring(value));
}

void CInvokeInputArgsBuilder::SetBinary(const std::string& name, const std::string& bytes) {
    SetValue(name, util::utf8_to_wide(util::base64_encode(bytes)));
}

void CInvokeInputArgsBuilder::SetBase64Unicode(const std::string& name, const std::wstring& value) {
    SetBinary(name, util::wide_to_utf8(value));
}

void CInvokeInputArgsBuilder::ReplaceValue(const std::string& name, const std::wstring& value) {
    // Every element of the name: a reader takes the first, a log shows the last, and neither may
    // see a value the caller meant to replace.
    std::vector<xmlpp::CXmlNode> existing;
    xmlpp::GetChildrenByNameW(root_, util::utf8_to_wide(name), existing);
    if (existing.empty()) {
        SetValue(name, value);
        return;
    }
    for (const xmlpp::CXmlNode& node : existing) {
        xmlpp::SetAttributeW(node, L"value", value);
    }
}

void CInvokeInputArgsBuilder::append_items(const xmlpp::CXmlNode& node,
                                           const std::vector<std::wstring>& items) {
    for (const std::wstring& item : items) {
        xmlpp::SetAttributeW(xmlpp::CreateChildElement(node, "value"), L"Val", item);
    }
}

void CInvokeInputArgsBuilder::SetUnicodeList(const std::string& name, const std::list<std::wstring>& items) {
    append_items(AddArgumentNode(name), std::vector<std::wstring>(items.begin(), items.end()));
}

void CInvokeInputArgsBuilder::SetUnicodeArray(const std::string& name,
                                              const std::vector<std::wstring>& items) {
    append_items(AddArgumentNode(name), items);
}

void CInvokeInputArgsBuilder::SetMultibyteArray(const std::string& name,
                                                const std::vector<std::string>& items) {
    std::vector<std::wstring> wide;
    for (const std::string& item : items) {
        wide.push_back(util::utf8_to_wide(item));
    }
    append_items(AddArgumentNode(name), wide);
}

void CInvokeInputArgsBuilder::ReplaceUnicodeArray(const std::string& name,
                                                  const std::vector<std::wstring>& items) {
    std::vector<xmlpp::CXmlNode> existing;
    xmlpp::GetChildrenByNameW(root_, util::utf8_to_wide(name), existing);
    if (existing.empty()) {
        SetUnicodeArray(name, items);
        return;
    }
    for (const xmlpp::CXmlNode& node : existing) {
        xmlpp::ClearChildren(node);
        append_items(node, items);
    }
}

void CInvokeInputArgsBuilder::SetDateTime(const std::string& name, uint64_t value) {
    const xmlpp::CXmlNode node = AddArgumentNode(name);
    xmlpp::SetAttributeW(xmlpp::CreateChildElement(node, "LowDateTime"), L"Val",
                         detail::signed_half_text(static_cast<uint32_t>(value & 0xFFFFFFFFu)));
    xmlpp::SetAttributeW(xmlpp::CreateChildElement(node, "HighDateTime"), L"Val",
                         detail::signed_half_text(static_cast<uint32_t>(value >> 32)));
}

}  // namespace wrap
