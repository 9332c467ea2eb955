#include "mtl/detail/document_root.h"

#include "CommonLib/streams/xml_tree.h"

namespace mtl {
namespace detail {

xmlpp::CXmlNode find_document_root(const std::string& text, const std::string& name) {
    if (xmlpp::NestsTooDeep(text)) {
        // Refused like text that is not XML: the caller reports the missing root.
        return xmlpp::CXmlNode(xmlpp::xml_document_ptr_t());
    }
    // A document comes from a peer: a text that would cost far more than itself as a tree is
    // refused as such (the wrapper's refusal passes), not taken for one without the root.
    const xmlpp::xml_document_ptr_t document = xmlpp::ParseReceivedDocumentIgnoringErrors(text);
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
