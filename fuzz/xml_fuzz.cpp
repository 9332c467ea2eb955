// XML documents as a peer sends them (commands, results, records, policies): the strict and
// the error-tolerant parse. A parsed tree never nests deeper than the parser's limit, and a
// printed document parses back to the same print.
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/xml_tree.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr int kMaxNesting = 4096;  // the limit ParseDocument promises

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
    KAVOR_FUZZ_CHECK(deepest(xmlpp::CXmlNode(doc), 0) <= kMaxNesting);
    if (mode & 1) {
        return 0;  // a tree kept from a failed parse need not print as a document
    }
    std::string printed;
    std::string indented;
    try {
        printed = xmlpp::SerializeDocument(doc);
        indented = xmlpp::SerializeDocumentIndented(doc);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    if (printed.empty()) {
        return 0;  // a document of white space only prints as nothing, which is no document
    }
    const xmlpp::xml_document_ptr_t again = xmlpp::ParseDocument(printed);
    KAVOR_FUZZ_CHECK(xmlpp::SerializeDocument(again) == printed);
    return 0;
}
