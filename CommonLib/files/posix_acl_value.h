// CPosixAclValue: the POSIX ACL value that the file metadata record carries: the access ACL
// and the default ACL as texts, each possibly absent. Nothing here reads or applies ACLs; the
// texts travel unchanged through the binary block and the XML element:
//
//   CPosixAclValue acl(std::string("u::rw-"), util::optional_value_t<std::string>());
//   acl.Serialize(stream);      // "acld", 1, 6, "u::rw-", 0
//   acl.ToXml(parent);          // <PosixAclValue AccessAcl="u::rw-" />
//
// Block layout, little-endian u32 words: the tag 0x646c6361 (the bytes "acld"), then for the
// access and then the default text a present word (1 or 0) followed, when present, by the
// length and the bytes. A plain value without locks.
#pragma once

#include <string>

#include "CommonLib/files/optional_value.h"

namespace io {
class io_dev_redirector_t;
}  // namespace io
namespace xmlpp {
class CXmlNode;
}  // namespace xmlpp

class CPosixAclValue {
public:
    using text_t = util::optional_value_t<std::string>;

    // Both texts absent and empty.
    CPosixAclValue() = default;
    CPosixAclValue(const text_t& access, const text_t& default_acl);
    // An empty value, then FromXml(parent).
    explicit CPosixAclValue(const xmlpp::CXmlNode& parent);

    const text_t& GetAccess() const { return access_; }
    const text_t& GetDefault() const { return default_; }

    // Appends the element "PosixAclValue" to `parent` with the attribute "AccessAcl" and/or
    // "DefaultAcl" for the texts present. Failures get the trace line "CPosixAclValue: Failed to
    // serialize to XML.".
    void ToXml(const xmlpp::CXmlNode& parent) const;
    // Reads the first child "PosixAclValue" of `parent` (none raises "No XML node with name [%1]
    // found inside node [%2]."): each text is present exactly when its attribute is. Failures get
    // the trace line "CPosixAclValue: Failed to deserialize from XML.".
    void FromXml(const xmlpp::CXmlNode& parent);

    // The block. A text longer than 32 bits can count raises the cast error; failures get the
    // trace line "Failed to serialize ACL data into stream.".
    void Serialize(io::io_dev_redirector_t& stream) const;
    // Reads a block back: a tag other than "acld" raises exc::runtime_exc_t "Invalid ACL data.";
    // a short word or text raises the exact-transfer texts; texts longer than 64 MiB are refused.
    // Failures get the trace line "Failed to unserialize ACL data into stream." and leave the
    // value as it was.
    void Deserialize(io::io_dev_redirector_t& stream);

    bool operator==(const CPosixAclValue& other) const {
        return access_ == other.access_ && default_ == other.default_;
    }
    bool operator!=(const CPosixAclValue& other) const { return !(*this == other); }

private:
    text_t access_;
    text_t default_;
};
