// wrap::CInvokeInputArgsBuilder: writes an "InputArguments" tree, new or parsed from a received
// text, and prints it back. The transport command set uses it to put the server's
// "ConnectedClientFingerprint" into a received tree; tests and clients build requests with it:
//
//   wrap::CInvokeInputArgsBuilder builder;
//   builder.SetMultibyte("dataset", "pool/a");
//   builder.SetMultibyteArray("clientHosts", {"10.0.0.1"});
//   wrap::CInvokeInputArgs args(builder.ToXml());
//
// Each setter appends a new argument element (setting a name twice gives two elements; readers
// see the first); ReplaceValue and ReplaceUnicodeArray change every existing element of the
// name. Setters fail only through the XML wrapper. One thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/guid.h"

namespace wrap {

class CInvokeInputArgsBuilder {
public:
    // A new document with the root "InputArguments".
    CInvokeInputArgsBuilder();
    // Parses the text and takes its first top-level element "InputArguments" as the root (a
    // comment or text of that name is none; "There is no node with the specified name: [%1]."
    // without one).
    explicit CInvokeInputArgsBuilder(const std::wstring& xml);
    // The same over a document already parsed (shared: the builder writes into it).
    explicit CInvokeInputArgsBuilder(xmlpp::xml_document_ptr_t document);

    std::wstring ToXml() const;
    xmlpp::CXmlNode GetRootNode() const { return root_; }
    // Appends an argument element and returns it.
    xmlpp::CXmlNode AddArgumentNode(const std::string& name);

    void SetValue(const std::string& name, const std::wstring& value);
    void SetUnicode(const std::string& name, const std::wstring& value);
    void SetMultibyte(const std::string& name, const std::string& value);
    void SetGuid(const std::string& name, const guid::guid_t& value);
    void SetInt(const std::string& name, int32_t value);
    void SetUInt64(const std::string& name, uint64_t value);
    void SetBool(const std::string& name, bool value);
    // Base64 of the bytes.
    void SetBinary(const std::string& name, const std::string& bytes);
    // Base64 of the text's UTF-8 bytes.
    void SetBase64Unicode(const std::string& name, const std::wstring& value);
    // Overwrites "value" of every element of the name; without one, SetValue.
    void ReplaceValue(const std::string& name, const std::wstring& value);

    // One child "value" with "Val" per item.
    void SetUnicodeList(const std::string& name, const std::list<std::wstring>& items);
    void SetUnicodeArray(const std::string& name, const std::vector<std::wstring>& items);
    void SetMultibyteArray(const std::string& name, const std::vector<std::string>& items);
    // Rewrites the items of every element of the name; without one, SetUnicodeArray.
    void ReplaceUnicodeArray(const std::string& name, const std::vector<std::wstring>& items);
    // Children "LowDateTime" and "HighDateTime", each "Val" = the half as signed 32-bit text.
    void SetDateTime(const std::string& name, uint64_t value);

private:
    void append_items(const xmlpp::CXmlNode& node, const std::vector<std::wstring>& items);

    xmlpp::xml_document_ptr_t document_;
    xmlpp::CXmlNode root_;
};

}  // namespace wrap
