#include "CommonLib/files/posix_acl_value.h"

#include <cstdint>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/detail/record_io.h"
#include "CommonLib/streams/xml_node.h"
#include "CommonLib/streams/xml_values.h"

namespace {

constexpr uint32_t kAclTag = 0x646c6361;  // "acld"
const char* const kClassName = "CPosixAclValue";
const std::string kElementName = "PosixAclValue";
const std::string kAccessAttribute = "AccessAcl";
const std::string kDefaultAttribute = "DefaultAcl";

void read_attribute(const xmlpp::CXmlNode& element, const std::string& name, CPosixAclValue::text_t& text) {
    text.clear();
    if (xmlpp::HasAttribute(element, name)) {
        text.set(xmlpp::GetAttributeValue(element, name));
    }
}

void write_text(io::io_dev_redirector_t& stream, const CPosixAclValue::text_t& text) {
    util::detail::write_u32(stream, text.has_value() ? 1 : 0);
    if (text.has_value()) {
        util::detail::write_u32(stream, util::detail::length32(text.value().size()));
        util::detail::write_bytes(stream, text.value().data(), text.value().size());
    }
}

CPosixAclValue::text_t read_text(io::io_dev_redirector_t& stream) {
    CPosixAclValue::text_t text;
    if (util::detail::read_u32(stream) != 0) {
        text.set(util::detail::read_text(stream, util::detail::read_u32(stream)));
    }
    return text;
}

}  // namespace

CPosixAclValue::CPosixAclValue(const text_t& access, const text_t& default_acl)
    : access_(access), default_(default_acl) {}

CPosixAclValue::CPosixAclValue(const xmlpp::CXmlNode& parent) {
    FromXml(parent);
}

void CPosixAclValue::ToXml(const xmlpp::CXmlNode& parent) const {
    try {
        const xmlpp::CXmlNode element = xmlpp::AddChild(parent, kElementName);
        if (access_.has_value()) {
            xmlpp::SetAttributeValue(element, kAccessAttribute, access_.value());
        }
        if (default_.has_value()) {
            xmlpp::SetAttributeValue(element, kDefaultAttribute, default_.value());
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to serialize to XML.", kClassName, e);
    }
}

void CPosixAclValue::FromXml(const xmlpp::CXmlNode& parent) {
    try {
        const xmlpp::CXmlNode element = xmlpp::GetChildNode(parent, kElementName);
        read_attribute(element, kAccessAttribute, access_);
        read_attribute(element, kDefaultAttribute, default_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to deserialize from XML.", kClassName, e);
    }
}

void CPosixAclValue::Serialize(io::io_dev_redirector_t& stream) const {
    try {
        util::detail::write_u32(stream, kAclTag);
        write_text(stream, access_);
        write_text(stream, default_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize ACL data into stream.", e);
    }
}

void CPosixAclValue::Deserialize(io::io_dev_redirector_t& stream) {
    try {
        if (util::detail::read_u32(stream) != kAclTag) {
            throw exc::runtime_exc_t("Invalid ACL data.");
        }
        text_t access = read_text(stream);
        text_t default_acl = read_text(stream);
        access_ = access;
        default_ = default_acl;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to unserialize ACL data into stream.", e);
    }
}
