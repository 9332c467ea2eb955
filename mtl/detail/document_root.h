// The root element of a received command, argument or result document, for the document
// readers of this library only.
#pragma once

#include <string>

#include "CommonLib/streams/xml_node.h"

namespace mtl {
namespace detail {

// The first top-level element named `name` of `text`, parsed through the XML wrapper without
// regard to the parser's status (the readers go by what they find), as a received text
// (xmlpp::ParseReceivedDocument): one whose markup passes the wrapper's bound raises the
// wrapper's refusal. A null handle when there is none, also for text that is not XML or that the
// wrapper refuses for its nesting depth; the handle keeps its document alive.
xmlpp::CXmlNode find_document_root(const std::string& text, const std::string& name);

}  // namespace detail
}  // namespace mtl
