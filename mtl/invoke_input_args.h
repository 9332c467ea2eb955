// wrap::CInvokeInputArgs: the read-only view of one remote procedure call's input, the XML tree
// with the root element "InputArguments" that arrives as the "rpcArgs" text of the transport
// command set. Every method handler reads its request values through it:
//
//   wrap::CInvokeInputArgs args(L"<InputArguments><dataset value=\"pool/a\" /></InputArguments>");
//   const std::string dataset = args.GetMultibyte("dataset");       // "pool/a"
//   const bool notify = args.GetBool("notify", false);               // default when absent
//
// An argument is the first child element of the root whose name equals the name exactly
// (case-sensitive); scalars carry their text in the attribute "value", array items in the
// attribute "Val" of each child. Names are UTF-8; values are wide text inside the tree, which
// the UTF-8 getters (GetMultibyte, the numbers, GetBool, the multibyte arrays) give without a wide
// copy between.
//
// Every failure is an exception. A typed getter rethrows what failed beneath it (a missing
// argument "Value of the argument '%1' is not defined.", a missing attribute "Attribute value is
// not specified. Attribute: [%1].", a conversion) with its own trace line "Failed to retrieve
// value of the <kind> attribute '%1'.". The 32-bit getters GetInt and GetUInt range-test the
// number: a text outside the result type raises the cast error of range_cast ("Unable to cast
// value from [%1] to [%2]. Value: [%3]") instead of keeping the low 32 bits.
//
// A view belongs to one call and one thread; copies share the (never changed) document.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/guid.h"

namespace wrap {

class CInvokeInputArgs {
public:
    // Parses the text ("Failed to parse XML content. Source content: [%1]." over the parser's
    // error). The root is not looked for here: a document without "InputArguments" makes every
    // later access fail.
    explicit CInvokeInputArgs(const std::wstring& xml);
    // A view of an already parsed document (shared).
    explicit CInvokeInputArgs(xmlpp::xml_document_ptr_t document);

    // The document as compact text.
    std::wstring ToXml() const;

    // The argument element or a null handle; a failed lookup (no document, no root) is
    // rethrown with the trace line "Failed to find argument node '%1'.".
    xmlpp::CXmlNode FindArgumentNode(const std::string& name) const;
    // Whether FindArgumentNode finds an element; fails (never false) on a tree without root.
    bool HasArgument(const std::string& name) const;
    // The argument element; absent: "Value of the argument '%1' is not defined.".
    xmlpp::CXmlNode GetArgumentNode(const std::string& name) const;
    // The "value" attribute of the argument element.
    std::wstring GetValue(const std::string& name) const;

    // ---- Typed getters ---------------------------------------------------------------------
    std::wstring GetUnicode(const std::string& name) const;
    std::string GetMultibyte(const std::string& name) const;
    guid::guid_t GetGuid(const std::string& name) const;
    // util::str_to_long, range-tested to 32 bits.
    int32_t GetInt(const std::string& name) const;
    // util::str_to_ulong, range-tested to 32 bits.
    uint32_t GetUInt(const std::string& name) const;
    // util::str_to_ullong: a text without digits fails.
    uint64_t GetUInt64(const std::string& name) const;
    // Stream extraction: no digit gives 0, out of range the type's limit, never an error.
    int64_t GetInt64(const std::string& name) const;
    uint32_t GetUInt32(const std::string& name) const;
    // util::parse_bool: false for "false" (any case) and "0", true for every other text.
    bool GetBool(const std::string& name) const;
    // Base64 of the GetMultibyte text (never fails on a malformed text).
    std::vector<unsigned char> GetBinary(const std::string& name) const;
    boost::shared_ptr<std::vector<unsigned char>> GetBinaryPtr(const std::string& name) const;
    std::string GetBinaryString(const std::string& name) const;
    // GetBinaryString read as UTF-8.
    std::wstring GetBase64Unicode(const std::string& name) const;
    // The value descrambled with the default-key cryptlib::CXorCipher.
    std::wstring GetSecuredUnicode(const std::string& name) const;
    std::string GetSecuredMultibyte(const std::string& name) const;

    // ---- Defaults --------------------------------------------------------------------------
    // The default when the argument is absent; a present one fails as the plain getter.
    std::wstring GetUnicode(const std::string& name, const std::wstring& default_value) const;
    std::string GetMultibyte(const std::string& name, const std::string& default_value) const;
    // The default when the argument is absent or reading it fails in any way.
    bool GetBool(const std::string& name, bool default_value) const;
    uint32_t GetUInt(const std::string& name, uint32_t default_value) const;

    // ---- Arrays ----------------------------------------------------------------------------
    // "Val" of every child of the argument element, in document order; a child without "Val"
    // fails.
    std::vector<std::wstring> GetUnicodeArray(const std::string& name) const;
    std::vector<std::string> GetMultibyteArray(const std::string& name) const;
    boost::shared_ptr<std::vector<std::string>> GetMultibyteArrayPtr(const std::string& name) const;
    std::vector<bool> GetBoolArray(const std::string& name) const;
    std::vector<std::string> GetSecuredMultibyteArray(const std::string& name) const;

    // ---- Nested trees and display ----------------------------------------------------------
    // One independent view per child of the argument element, each made from the child's first
    // "InputArguments" element ("There is no node with the specified name: [%1]." without one).
    std::vector<CInvokeInputArgs> GetInputArgsArray(const std::string& name) const;
    // Argument name to display text: the "value" attribute, or "{ a, b }" built from the
    // children's "value"/"Val" attributes (" <<unknown attribute format>>" for others). A later
    // argument of the same name replaces an earlier one. On failure the error line "Document: "
    // with the document goes to the section "cli" and the trace line "Fatal logic error: Failed
    // to convert xml document to std::map<wstr,wstr>" is added.
    std::map<std::wstring, std::wstring> ToMap() const;

    const xmlpp::xml_document_ptr_t& GetDocument() const { return document_; }

private:
    // The UTF-8 of GetValue without its wide form between: the attribute as it stands when it is
    // canonical UTF-8 (util::utf8_reencoded otherwise, with its failure).
    std::string value_utf8(const std::string& name) const;

    xmlpp::xml_document_ptr_t document_;
};

namespace detail {
// The display map of the children of the document's `root` element (shared by the input and output
// trees). A failure logs "Document: <the document>" on "cli" and goes on with the trace line
// "Fatal logic error: Failed to convert xml document to std::map<wstr,wstr>".
std::map<std::wstring, std::wstring> arguments_to_map(const xmlpp::xml_document_ptr_t& document,
                                                      const wchar_t* root);
// The 64-bit value's half as the decimal text of a signed 32-bit integer.
std::wstring signed_half_text(uint32_t half);
}  // namespace detail

}  // namespace wrap
