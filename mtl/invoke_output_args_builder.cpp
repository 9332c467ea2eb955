#include "mtl/invoke_output_args_builder.h"

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_wide.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/argument_value_escaping.h"
#include "mtl/invoke_input_args.h"

namespace wrap {

namespace {

const wchar_t kRoot[] = L"OutputArguments";

template <typename Container, typename Convert>
std::vector<std::wstring> texts_of(const Container& items, Convert convert) {
    std::vector<std::wstring> texts;
    texts.reserve(items.size());
    for (const auto& item : items) {
        texts.push_back(convert(item));
    }
    return texts;
}

}  // namespace

CInvokeOutputArgsBuilder::CInvokeOutputArgsBuilder()
    : document_(xmlpp::CreateDocument()), root_(xmlpp::CreateRootElement(document_, kRoot)) {}

CInvokeOutputArgsBuilder::CInvokeOutputArgsBuilder(const std::wstring& xml)
    : document_(xmlpp::ParseDocumentW(xml)),
      root_(xmlpp::GetChildW(xmlpp::DocumentToNode(document_), kRoot)) {}

CInvokeOutputArgsBuilder::ptr_t CInvokeOutputArgsBuilder::FromXml(const std::wstring& xml) {
    return ptr_t(new CInvokeOutputArgsBuilder(xml));
}

std::wstring CInvokeOutputArgsBuilder::ToXml() const {
    return xmlpp::SerializeDocumentW(document_);
}

std::string CInvokeOutputArgsBuilder::ToXmlUtf8() const {
    std::string text = xmlpp::SerializeDocument(document_);
    if (util::is_canonical_utf8(text)) {
        return text;  // moved, not copied
    }
    return util::utf8_reencoded(text);
}

xmlpp::CXmlNode CInvokeOutputArgsBuilder::AddArgumentNode(const std::string& name) {
    return xmlpp::CreateChildElement(root_, name);
}

void CInvokeOutputArgsBuilder::SetValue(const std::string& name, const std::wstring& value) {
    xmlpp::SetAttributeW(AddArgumentNode(name), L"value", value);
}

void CInvokeOutputArgsBuilder::SetUnicode(const std::string& name, const std::wstring& value) {
    SetValue(name, value);
}

void CInvokeOutputArgsBuilder::SetMultibyte(const std::string& name, const std::string& value) {
    SetValue(name, util::utf8_to_wide(value));
}

void CInvokeOutputArgsBuilder::SetEscapedMultibyte(const std::string& name, const std::string& value) {
    SetValue(name, mtl::EscapeArgumentValue(util::utf8_to_wide(value)));
}

void CInvokeOutputArgsBuilder::SetEscapedUnicode(const std::string& name, const std::wstring& value) {
    SetValue(name, mtl::EscapeArgumentValue(value));
}

void CInvokeOutputArgsBuilder::SetUInt16(const std::string& name, uint16_t value) {
    SetValue(name, std::to_wstring(value));
}

void CInvokeOutputArgsBuilder::SetInt16(const std::string& name, int16_t value) {
    SetValue(name, std::to_wstring(value));
}

void CInvokeOutputArgsBuilder::SetUInt(const std::string& name, uint32_t value) {
    SetValue(name, std::to_wstring(value));
}

void CInvokeOutputArgsBuilder::SetInt(const std::string& name, int32_t value) {
    SetValue(name, std::to_wstring(value));
}

void CInvokeOutputArgsBuilder::SetInt32(const std::string& name, int32_t value) {
    SetInt(name, value);
}

void CInvokeOutputArgsBuilder::SetUInt64(const std::string& name, uint64_t value) {
    SetValue(name, std::to_wstring(value));
}

void CInvokeOutputArgsBuilder::SetInt64(const std::string& name, int64_t value) {
    SetValue(name, std::to_wstring(value));
}

void CInvokeOutputArgsBuilder::SetGuid(const std::string& name, const guid::guid_t& value) {
    SetValue(name, value.ToWString());
}

void CInvokeOutputArgsBuilder::SetBool(const std::string& name, bool value) {
    SetValue(name, util::bool_to_wstring(value));
}

void CInvokeOutputArgsBuilder::SetBinary(const std::string& name, const std::string& bytes) {
    SetValue(name, util::utf8_to_wide(util::base64_encode(bytes)));
}

void CInvokeOutputArgsBuilder::SetBinary(const std::string& name, const std::vector<unsigned char>& bytes) {
    SetBinary(name, std::string(bytes.begin(), bytes.end()));
}

void CInvokeOutputArgsBuilder::SetBase64Unicode(const std::string& name, const std::wstring& value) {
    SetBinary(name, util::wide_to_utf8(value));
}

void CInvokeOutputArgsBuilder::SetSecuredUnicode(const std::string& name, const std::wstring& value) {
    SetValue(name, cryptlib::CXorCipher().Encrypt(value));
}

void CInvokeOutputArgsBuilder::ReplaceValue(const std::string& name, const std::wstring& value) {
    const xmlpp::CXmlNode existing = xmlpp::FindChild(root_, name);
    if (xmlpp::IsElement(existing)) {
        xmlpp::SetAttributeW(existing, L"value", value);
    } else {
        SetValue(name, value);
    }
}

void CInvokeOutputArgsBuilder::append_items(const xmlpp::CXmlNode& node,
                                            const std::vector<std::wstring>& items) {
    for (const std::wstring& item : items) {
        xmlpp::SetAttributeW(xmlpp::CreateChildElement(node, "child"), L"value", item);
    }
}

void CInvokeOutputArgsBuilder::SetUnicodeArray(const std::string& name,
                                               const std::vector<std::wstring>& items) {
    append_items(AddArgumentNode(name), items);
}

void CInvokeOutputArgsBuilder::SetUnicodeList(const std::string& name, const std::list<std::wstring>& items) {
    append_items(AddArgumentNode(name), std::vector<std::wstring>(items.begin(), items.end()));
}

void CInvokeOutputArgsBuilder::SetMultibyteArray(const std::string& name,
                                                 const std::vector<std::string>& items) {
    append_items(AddArgumentNode(name),
                 texts_of(items, [](const std::string& s) { return util::utf8_to_wide(s); }));
}

void CInvokeOutputArgsBuilder::SetMultibyteArrayPtr(
    const std::string& name, const boost::shared_ptr<std::vector<std::string>>& items) {
    const xmlpp::CXmlNode node = AddArgumentNode(name);
    if (!items) {
        return;
    }
    for (size_t i = 0; i < items->size(); ++i) {
        xmlpp::SetAttribute(xmlpp::CreateChildElement(node, "child"), "value", (*items)[i]);
    }
}

void CInvokeOutputArgsBuilder::SetEscapedMultibyteArray(const std::string& name,
                                                        const std::vector<std::string>& items) {
    std::vector<std::string> escaped;
    escaped.reserve(items.size());
    for (const std::string& item : items) {
        escaped.push_back(mtl::EscapeArgumentValue(item));
    }
    SetMultibyteArray(name, escaped);
}

void CInvokeOutputArgsBuilder::SetEscapedUnicodeArray(const std::string& name,
                                                      const std::vector<std::wstring>& items) {
    SetUnicodeArray(name, texts_of(items, [](const std::wstring& s) { return mtl::EscapeArgumentValue(s); }));
}

void CInvokeOutputArgsBuilder::SetIntArray(const std::string& name, const std::vector<int32_t>& items) {
    SetUnicodeArray(name, texts_of(items, [](int32_t v) { return std::to_wstring(v); }));
}

void CInvokeOutputArgsBuilder::SetUIntArray(const std::string& name, const std::vector<uint32_t>& items) {
    SetUnicodeArray(name, texts_of(items, [](uint32_t v) { return std::to_wstring(v); }));
}

void CInvokeOutputArgsBuilder::SetUInt64Array(const std::string& name, const std::vector<uint64_t>& items) {
    SetUnicodeArray(name, texts_of(items, [](uint64_t v) { return std::to_wstring(v); }));
}

void CInvokeOutputArgsBuilder::SetBoolArray(const std::string& name, const std::vector<bool>& items) {
    SetUnicodeArray(name, texts_of(items, [](bool v) { return util::bool_to_wstring(v); }));
}

void CInvokeOutputArgsBuilder::SetBase64UnicodeArray(const std::string& name,
                                                     const std::vector<std::wstring>& items) {
    SetUnicodeArray(name, texts_of(items, [](const std::wstring& s) {
                        return util::utf8_to_wide(util::base64_encode(util::wide_to_utf8(s)));
                    }));
}

void CInvokeOutputArgsBuilder::SetMultibyteMap(const std::string& name,
                                               const std::map<std::string, std::string>& entries) {
    const xmlpp::CXmlNode node = AddArgumentNode(name);
    for (const auto& entry : entries) {
        const xmlpp::CXmlNode child = xmlpp::CreateChildElement(node, "child");
        xmlpp::SetAttributeW(child, L"key", util::utf8_to_wide(entry.first));
        xmlpp::SetAttributeW(child, L"value", util::utf8_to_wide(entry.second));
    }
}

void CInvokeOutputArgsBuilder::SetMultibyteArrayMap(
    const std::string& name, const std::map<std::string, std::vector<std::string>>& entries) {
    const xmlpp::CXmlNode node = AddArgumentNode(name);
    for (const auto& entry : entries) {
        const xmlpp::CXmlNode child = xmlpp::CreateChildElement(node, "child");
        xmlpp::SetAttributeW(child, L"key", util::utf8_to_wide(entry.first));
        const xmlpp::CXmlNode array = xmlpp::CreateChildElement(child, "array");
        append_items(array,
                     texts_of(entry.second, [](const std::string& s) { return util::utf8_to_wide(s); }));
    }
}

void CInvokeOutputArgsBuilder::SetNestedArgs(const std::string& name, const ptr_t& nested) {
    const xmlpp::CXmlNode node = AddArgumentNode(name);
    const xmlpp::CXmlNode other_root = nested ? nested->root_ : xmlpp::CXmlNode(xmlpp::xml_document_ptr_t());
    xmlpp::InsertChildCopy(node, other_root);
}

xmlpp::CXmlNode CInvokeOutputArgsBuilder::GetArgumentNode(const std::string& name) const {
    const xmlpp::CXmlNode node = xmlpp::FindChild(root_, name);
    if (!xmlpp::IsElement(node)) {
        throw exc::runtime_exc_t("Value of the argument '%1' is not defined.", name);
    }
    return node;
}

std::wstring CInvokeOutputArgsBuilder::GetValue(const std::string& name) const {
    return xmlpp::GetAttributeW(GetArgumentNode(name), L"value");
}

uint64_t CInvokeOutputArgsBuilder::GetUInt64(const std::string& name) const {
    return util::str_to_ullong(util::wide_to_utf8(GetValue(name)));
}

guid::guid_t CInvokeOutputArgsBuilder::GetGuid(const std::string& name) const {
    guid::guid_t value;
    value.FromWString(GetValue(name));
    return value;
}

bool CInvokeOutputArgsBuilder::GetBool(const std::string& name) const {
    return util::parse_bool(util::wide_to_utf8(GetValue(name)));
}

std::map<std::wstring, std::wstring> CInvokeOutputArgsBuilder::ToMap() const {
    return detail::arguments_to_map(document_, kRoot);
}

}  // namespace wrap
