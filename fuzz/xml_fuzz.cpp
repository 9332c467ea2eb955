// XML documents as a peer sends them (commands, results, records, policies): the strict and
// the error-tolerant parse. A parsed tree never nests deeper than the parser's limit, and a
// printed document parses back to the same print.
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/xml_tree.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr int kMaxNesting = 4096;  // the limit ParseDocument promises
constexpr int kMaxIndentedDepth = 256;

// The element depth of the deepest node below `node`, `depth` being that of `node`; stops
// counting past the limit so a tree that broke it cannot overflow this walk either.
int deepest(const xmlpp::CXmlNode& node, int depth) {
    if (depth > kMaxNesting) {
        return depth;
    }
    int found = depth;
    std::vector<xmlpp::CXmlNode> children;
    xmlpp::GetChildNodes(node, children);
    for (const xmlpp::CXmlNode& child : children) {
        if (xmlpp::IsElement(child)) {
            const int d = deepest(child, depth + 1);
            found = d > found ? d : found;
        }
    }
    return found;
}

// The compact print of the document's top-level nodes other than declarations.
std::string without_declarations(const xmlpp::xml_document_ptr_t& doc) {
    std::string text;
    std::vector<xmlpp::CXmlNode> top;
    xmlpp::GetChildNodes(xmlpp::CXmlNode(doc), top);
    for (const xmlpp::CXmlNode& node : top) {
        if (node.GetNodePtr()->Type() != TiXmlNode::TINYXML_DECLARATION) {
            text += xmlpp::GetOuterXml(node);
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const uint8_t mode = in.byte();
    const std::string text = in.rest();
    xmlpp::xml_document_ptr_t doc;
    try {
        if (mode & 1) {
            doc = xmlpp::ParseDocumentIgnoringErrors(text);
        } else {
            doc = xmlpp::ParseDocument(text);
        }
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    const int depth = deepest(xmlpp::CXmlNode(doc), 0);
    KAVOR_FUZZ_CHECK(depth <= kMaxNesting);
    if (mode & 1) {
        return 0;  // a tree kept from a failed parse need not print as a document
    }
    std::string printed;
    try {
        printed = xmlpp::SerializeDocument(doc);
        // The indented print grows with the square of the depth (four blanks a level on every
        // line): a tree at the nesting limit prints tens of megabytes, which measures the
        // machine rather than the printer.
        if (depth <= kMaxIndentedDepth) {
            xmlpp::SerializeDocumentIndented(doc);
        }
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    if (printed.empty()) {
        return 0;  // a document of white space only prints as nothing, which is no document
    }
    // TinyXML prints a declaration's items as they stand ("&" in a version stays "&"), so a
    // printed declaration need not parse again; it carries no data here. The documents are
    // compared without their declarations.
    const std::string body = without_declarations(doc);
    if (body.empty()) {
        return 0;
    }
    const xmlpp::xml_document_ptr_t again = xmlpp::ParseDocument(body);
    KAVOR_FUZZ_CHECK(xmlpp::SerializeDocument(again) == body);
    return 0;
}
