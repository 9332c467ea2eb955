// wrap::CInvokeOutputArgsBuilder: the "OutputArguments" tree that a method handler fills with
// its results; the dispatcher prints it with ToXml and sends it back as "rpcResult":
//
//   wrap::CInvokeOutputArgsBuilder out;
//   out.SetBool("succeeded", false);
//   out.SetMultibyte("errorMessage", "Failed to create share a due to: ...");
//   out.ToXml();   // <OutputArguments><succeeded value="false" /><errorMessage value="..."
//   /></OutputArguments>
//
// Each setter appends one new argument element named after the argument (a name set twice
// gives two elements, in call order). Scalars carry "value"; arrays one "child" per item with
// "value"; maps one "child" per entry with "key" and "value" (or an "array" of "child" items).
// Setters fail only through the XML wrapper; the getters read the first element of a name
// without adding a trace line. A builder belongs to one call and one thread; copies share the
// document.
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

class CInvokeOutputArgsBuilder {
public:
    using ptr_t = boost::shared_ptr<CInvokeOutputArgsBuilder>;

    // A new document with the root "OutputArguments".
    CInvokeOutputArgsBuilder();
    // Parses the text and takes its top-level "OutputArguments" as the root ("There is no node
    // with the specified name: [%1]." without one).
    explicit CInvokeOutputArgsBuilder(const std::wstring& xml);
    // The same in a new shared pointer.
    static ptr_t FromXml(const std::wstring& xml);

    // The whole document, compact.
    std::wstring ToXml() const;
    // The UTF-8 of ToXml without the wide form between (util::utf8_reencoded of the printed text
    // when it is not canonical UTF-8, with its failure).
    std::string ToXmlUtf8() const;
    xmlpp::CXmlNode GetRootNode() const { return root_; }
    xmlpp::CXmlNode AddArgumentNode(const std::string& name);

    // ---- Scalars ---------------------------------------------------------------------------
    void SetValue(const std::string& name, const std::wstring& value);
    void SetUnicode(const std::string& name, const std::wstring& value);
    void SetMultibyte(const std::string& name, const std::string& value);
    // EscapeArgumentValue (the "Serialization.Escape95U4" escaping) of the text.
    void SetEscapedMultibyte(const std::string& name, const std::string& value);
    void SetEscapedUnicode(const std::string& name, const std::wstring& value);
    void SetUInt16(const std::string& name, uint16_t value);
    void SetInt16(const std::string& name, int16_t value);
    void SetUInt(const std::string& name, uint32_t value);
    void SetInt(const std::string& name, int32_t value);
    void SetInt32(const std::string& name, int32_t value);
    void SetUInt64(const std::string& name, uint64_t value);
    void SetInt64(const std::string& name, int64_t value);
    void SetGuid(const std::string& name, const guid::guid_t& value);
    void SetBool(const std::string& name, bool value);
    void SetBinary(const std::string& name, const std::string& bytes);
    void SetBinary(const std::string& name, const std::vector<unsigned char>& bytes);
    void SetBase64Unicode(const std::string& name, const std::wstring& value);
    // Scrambled with the default-key cryptlib::CXorCipher.
    void SetSecuredUnicode(const std::string& name, const std::wstring& value);
    // Overwrites "value" of the first element of the name; without one, SetValue.
    void ReplaceValue(const std::string& name, const std::wstring& value);

    // ---- Arrays and maps -------------------------------------------------------------------
    void SetUnicodeArray(const std::string& name, const std::vector<std::wstring>& items);
    void SetUnicodeList(const std::string& name, const std::list<std::wstring>& items);
    void SetMultibyteArray(const std::string& name, const std::vector<std::string>& items);
    void SetMultibyteArrayPtr(const std::string& name,
                              const boost::shared_ptr<std::vector<std::string>>& items);
    void SetEscapedMultibyteArray(const std::string& name, const std::vector<std::string>& items);
    void SetEscapedUnicodeArray(const std::string& name, const std::vector<std::wstring>& items);
    void SetIntArray(const std::string& name, const std::vector<int32_t>& items);
    void SetUIntArray(const std::string& name, const std::vector<uint32_t>& items);
    void SetUInt64Array(const std::string& name, const std::vector<uint64_t>& items);
    void SetBoolArray(const std::string& name, const std::vector<bool>& items);
    void SetBase64UnicodeArray(const std::string& name, const std::vector<std::wstring>& items);
    void SetMultibyteMap(const std::string& name, const std::map<std::string, std::string>& entries);
    void SetMultibyteArrayMap(const std::string& name,
                              const std::map<std::string, std::vector<std::string>>& entries);
    // A deep copy of the other builder's root (taken now) inside a new argument element; a
    // builder without a root: "XML node is null".
    void SetNestedArgs(const std::string& name, const ptr_t& nested);

    // ---- Read-back -------------------------------------------------------------------------
    // Absent: exc::runtime_exc_t "Value of the argument '%1' is not defined.".
    xmlpp::CXmlNode GetArgumentNode(const std::string& name) const;
    std::wstring GetValue(const std::string& name) const;
    uint64_t GetUInt64(const std::string& name) const;
    guid::guid_t GetGuid(const std::string& name) const;
    bool GetBool(const std::string& name) const;
    // As wrap::CInvokeInputArgs::ToMap, from the root "OutputArguments".
    std::map<std::wstring, std::wstring> ToMap() const;

private:
    void append_items(const xmlpp::CXmlNode& node, const std::vector<std::wstring>& items);

    xmlpp::xml_document_ptr_t document_;
    xmlpp::CXmlNode root_;
};

}  // namespace wrap
