#include "mtl/invoke_input_args.h"

#include <sstream>

#include <tinyxml.h>

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/errors/range_cast.h"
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

namespace wrap {

namespace {

const wchar_t kRoot[] = L"InputArguments";

// Stream extraction: leading blanks skipped, trailing text ignored, no digit 0, out of range the
// limit (the standard's rules since C++11).
template <typename T>
T extract_number(const std::string& text) {
    std::istringstream in(text);
    T value = 0;
    in >> value;
    return value;
}

// The UTF-8 of an attribute's wide form (what the wide getters convert back) without that form,
// four bytes a character, between: the value itself when it is canonical.
std::string as_wide_form_reads(std::string value) {
    if (util::is_canonical_utf8(value)) {
        return value;  // moved, not copied
    }
    return util::utf8_reencoded(value);
}

// The "Val" of every child, each in the form `read` gives it.
template <typename Item, typename Read>
std::vector<Item> item_values(const xmlpp::CXmlNode& node, Read read) {
    std::vector<Item> items;
    std::vector<xmlpp::CXmlNode> children;
    xmlpp::GetChildNodes(node, children);
    for (const xmlpp::CXmlNode& child : children) {
        if (!xmlpp::IsElement(child)) {
            throw exc::runtime_exc_t("Array item of the argument is not an element.");
        }
        items.push_back(read(xmlpp::GetAttribute(child, "Val")));
    }
    return items;
}

std::vector<std::wstring> item_values(const xmlpp::CXmlNode& node) {
    return item_values<std::wstring>(node,
                                     [](const std::string& value) { return util::utf8_to_wide(value); });
}

std::vector<std::string> item_values_utf8(const xmlpp::CXmlNode& node) {
    return item_values<std::string>(node,
                                    [](std::string value) { return as_wide_form_reads(std::move(value)); });
}

std::map<std::wstring, std::wstring> children_to_map(const xmlpp::CXmlNode& root) {
    std::map<std::wstring, std::wstring> map;
    std::vector<xmlpp::CXmlNode> arguments;
    xmlpp::GetChildNodes(root, arguments);
    for (const xmlpp::CXmlNode& argument : arguments) {
        if (!xmlpp::IsElement(argument)) {
            continue;
        }
        std::wstring text;
        if (!xmlpp::TryGetAttributeW(argument, L"value", text)) {
            text = L"{";
            std::vector<xmlpp::CXmlNode> items;
            xmlpp::GetChildNodes(argument, items);
            if (items.empty()) {
                text += L" ";
            }
            bool first = true;
            for (const xmlpp::CXmlNode& item : items) {
                if (!first) {
                    text += L",";
                }
                first = false;
                std::wstring item_text;
                if (xmlpp::IsElement(item) && xmlpp::TryGetAttributeW(item, L"value", item_text)) {
                    text += L" " + item_text;
                } else if (xmlpp::IsElement(item) && xmlpp::TryGetAttributeW(item, L"Val", item_text)) {
                    text += L" " + item_text;
                } else {
                    text += L" <<unknown attribute format>>";
                }
            }
            text += L" }";
        }
        map[xmlpp::GetNodeNameW(argument)] = text;
    }
    return map;
}

}  // namespace

namespace detail {

std::wstring signed_half_text(uint32_t half) {
    return std::to_wstring(static_cast<int32_t>(half));
}

std::map<std::wstring, std::wstring> arguments_to_map(const xmlpp::xml_document_ptr_t& document,
                                                      const wchar_t* root) {
    try {
        return children_to_map(xmlpp::GetDocumentChildW(document, root));
    } catch (const std::exception& e) {
        std::string text;
        try {
            text = xmlpp::SerializeDocument(document);
        } catch (const std::exception&) {
        }
        logging::cli_section().error("Document: " + text);
        exc::rethrow_with_trace("Fatal logic error: Failed to convert xml document to std::map<wstr,wstr>",
                                e);
    }
}

}  // namespace detail

CInvokeInputArgs::CInvokeInputArgs(const std::wstring& xml) : document_(xmlpp::ParseDocumentW(xml)) {}

CInvokeInputArgs::CInvokeInputArgs(xmlpp::xml_document_ptr_t document) : document_(std::move(document)) {}

std::wstring CInvokeInputArgs::ToXml() const {
    return xmlpp::SerializeDocumentW(document_);
}

xmlpp::CXmlNode CInvokeInputArgs::FindArgumentNode(const std::string& name) const {
    try {
        const xmlpp::CXmlNode document = xmlpp::DocumentToNode(document_);
        const xmlpp::CXmlNode root = xmlpp::GetChildW(document, kRoot);
        const std::wstring wide_name = util::utf8_to_wide(name);
        std::vector<xmlpp::CXmlNode> children;
        xmlpp::GetChildNodes(root, children);
        for (const xmlpp::CXmlNode& child : children) {
            if (xmlpp::IsElement(child) && xmlpp::GetNodeNameW(child) == wide_name) {
                return child;
            }
        }
        return xmlpp::CXmlNode(root, nullptr);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to find argument node '%1'.", name, e);
    }
}

bool CInvokeInputArgs::HasArgument(const std::string& name) const {
    return !FindArgumentNode(name).IsNull();
}

xmlpp::CXmlNode CInvokeInputArgs::GetArgumentNode(const std::string& name) const {
    xmlpp::CXmlNode node = FindArgumentNode(name);
    if (node.IsNull()) {
        throw exc::runtime_exc_t("Value of the argument '%1' is not defined.", name);
    }
    return node;
}

std::wstring CInvokeInputArgs::GetValue(const std::string& name) const {
    return xmlpp::GetAttributeW(GetArgumentNode(name), L"value");
}

std::string CInvokeInputArgs::value_utf8(const std::string& name) const {
    return as_wide_form_reads(xmlpp::GetAttribute(GetArgumentNode(name), "value"));
}

std::wstring CInvokeInputArgs::GetUnicode(const std::string& name) const {
    try {
        return GetValue(name);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the unicode attribute '%1'.", name, e);
    }
}

std::string CInvokeInputArgs::GetMultibyte(const std::string& name) const {
    try {
        return value_utf8(name);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the multibyte attribute '%1'.", name, e);
    }
}

guid::guid_t CInvokeInputArgs::GetGuid(const std::string& name) const {
    try {
        guid::guid_t value;
        value.FromWString(GetValue(name));
        return value;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the GUID attribute '%1'.", name, e);
    }
}

int32_t CInvokeInputArgs::GetInt(const std::string& name) const {
    try {
        // Range-tested: a peer's 4294967297 must not turn into 1.
        return range_cast<int32_t>(util::str_to_long(value_utf8(name)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the integer attribute '%1'.", name, e);
    }
}

uint32_t CInvokeInputArgs::GetUInt(const std::string& name) const {
    try {
        return range_cast<uint32_t>(util::str_to_ulong(value_utf8(name)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the unsigned int attribute '%1'.", name, e);
    }
}

uint64_t CInvokeInputArgs::GetUInt64(const std::string& name) const {
    try {
        return util::str_to_ullong(value_utf8(name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the UInt64 attribute '%1'.", name, e);
    }
}

int64_t CInvokeInputArgs::GetInt64(const std::string& name) const {
    try {
        return extract_number<int64_t>(value_utf8(name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the Int64 attribute '%1'.", name, e);
    }
}

uint32_t CInvokeInputArgs::GetUInt32(const std::string& name) const {
    try {
        return extract_number<uint32_t>(value_utf8(name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the UInt32 attribute '%1'.", name, e);
    }
}

bool CInvokeInputArgs::GetBool(const std::string& name) const {
    try {
        return util::parse_bool(value_utf8(name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the boolean attribute '%1'.", name, e);
    }
}

std::vector<unsigned char> CInvokeInputArgs::GetBinary(const std::string& name) const {
    const std::string text = GetMultibyte(name);
    std::vector<unsigned char> bytes;
    util::base64_decode(text.data(), text.size(), bytes);
    return bytes;
}

boost::shared_ptr<std::vector<unsigned char>> CInvokeInputArgs::GetBinaryPtr(const std::string& name) const {
    return boost::shared_ptr<std::vector<unsigned char>>(new std::vector<unsigned char>(GetBinary(name)));
}

std::string CInvokeInputArgs::GetBinaryString(const std::string& name) const {
    return util::base64_decode(GetMultibyte(name));
}

std::wstring CInvokeInputArgs::GetBase64Unicode(const std::string& name) const {
    return util::utf8_to_wide(GetBinaryString(name));
}

std::wstring CInvokeInputArgs::GetSecuredUnicode(const std::string& name) const {
    try {
        return cryptlib::CXorCipher().Decrypt(GetValue(name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the secured unicode attribute '%1'.", name, e);
    }
}

std::string CInvokeInputArgs::GetSecuredMultibyte(const std::string& name) const {
    try {
        return util::wide_to_utf8(GetSecuredUnicode(name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the secured multibyte attribute '%1'.", name, e);
    }
}

std::wstring CInvokeInputArgs::GetUnicode(const std::string& name, const std::wstring& default_value) const {
    return HasArgument(name) ? GetUnicode(name) : default_value;
}

std::string CInvokeInputArgs::GetMultibyte(const std::string& name, const std::string& default_value) const {
    return HasArgument(name) ? GetMultibyte(name) : default_value;
}

bool CInvokeInputArgs::GetBool(const std::string& name, bool default_value) const {
    try {
        return HasArgument(name) ? GetBool(name) : default_value;
    } catch (const std::exception&) {
        return default_value;
    }
}

uint32_t CInvokeInputArgs::GetUInt(const std::string& name, uint32_t default_value) const {
    try {
        return HasArgument(name) ? GetUInt(name) : default_value;
    } catch (const std::exception&) {
        return default_value;
    }
}

std::vector<std::wstring> CInvokeInputArgs::GetUnicodeArray(const std::string& name) const {
    try {
        return item_values(GetArgumentNode(name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the unicode array attribute '%1'.", name, e);
    }
}

std::vector<std::string> CInvokeInputArgs::GetMultibyteArray(const std::string& name) const {
    try {
        try {
            return item_values_utf8(GetArgumentNode(name));
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to retrieve value of the unicode array attribute '%1'.", name, e);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the multibyte array attribute '%1'.", name, e);
    }
}

boost::shared_ptr<std::vector<std::string>> CInvokeInputArgs::GetMultibyteArrayPtr(
    const std::string& name) const {
    try {
        return boost::shared_ptr<std::vector<std::string>>(
            new std::vector<std::string>(item_values_utf8(GetArgumentNode(name))));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the multibyte array attribute '%1'.", name, e);
    }
}

std::vector<bool> CInvokeInputArgs::GetBoolArray(const std::string& name) const {
    try {
        std::vector<bool> items;
        for (const std::wstring& item : GetUnicodeArray(name)) {
            items.push_back(util::wstr_parse_bool(item));
        }
        return items;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the boolean array attribute '%1'.", name, e);
    }
}

std::vector<std::string> CInvokeInputArgs::GetSecuredMultibyteArray(const std::string& name) const {
    try {
        std::vector<std::string> items;
        for (const std::wstring& item : GetUnicodeArray(name)) {
            items.push_back(util::wide_to_utf8(cryptlib::CXorCipher().Decrypt(item)));
        }
        return items;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the secured multibyte array attribute '%1'.",
                                name, e);
    }
}

std::vector<CInvokeInputArgs> CInvokeInputArgs::GetInputArgsArray(const std::string& name) const {
    std::vector<CInvokeInputArgs> trees;
    std::vector<xmlpp::CXmlNode> children;
    xmlpp::GetChildNodes(GetArgumentNode(name), children);
    for (const xmlpp::CXmlNode& child : children) {
        const xmlpp::CXmlNode inner = xmlpp::GetChildW(child, kRoot);
        trees.emplace_back(util::utf8_to_wide(xmlpp::GetOuterXmlIndented(inner)));
    }
    return trees;
}

std::map<std::wstring, std::wstring> CInvokeInputArgs::ToMap() const {
    return detail::arguments_to_map(document_, kRoot);
}

}  // namespace wrap
