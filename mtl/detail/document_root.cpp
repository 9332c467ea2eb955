#include "mtl/detail/document_root.h"

#include <exception>

#include "CommonLib/streams/xml_tree.h"

namespace mtl {
namespace detail {

xmlpp::CXmlNode find_document_root(const std::string& text, const std::string& name) {
    xmlpp::xml_document_ptr_t document;
    try {
        document = xmlpp::ParseDocumentIgnoringErrors(text);
    } catch (const std::exception&) {
        // Refused like text that is not XML: the caller reports the missing root.
        return xmlpp::CXmlNode(xmlpp::xml_document_ptr_t());
    }
    const xmlpp::CXmlNode top(document);
    for (xmlpp::CXmlNode node = xmlpp::GetFirstChildElement(top); !node.IsNull();
         node = xmlpp::GetNextSiblingElement(top, node)) {
        if (xmlpp::GetNodeName(node) == name) {
            return node;
        }
    }
    return xmlpp::CXmlNode(top, nullptr);
}

}  // namespace detail
}  // namespace mtl
