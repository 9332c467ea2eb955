// CXmlDocument: an XML document the service exchanges or stores (its records in replies and
// command-line output, share policies, requests to the backup server), built on the xmlpp node
// wrapper (xml_tree.h) and its value layer (xml_values.h):
//
//   CXmlDocument doc;
//   xmlpp::CXmlNode share = doc.CreateRootNode("ShareInfo");
//   xmlpp::SetUInt64Value(share, "size", 5);
//   doc.Serialize(false);                          // <ShareInfo size="5" />
//
//   CXmlDocument reply(text);
//   xmlpp::CXmlNode info = reply.GetRootNode("ShareInfo");
//
// The object holds the document and a node of it (the document node unless constructed from
// another node); node handles taken from it keep the document alive after the object is gone.
// Failures keep the caught exception and add one trace line naming the operation. A document is
// used by one thread at a time.
#pragma once

#include <string>

#include "CommonLib/streams/xml_node.h"

class CXmlDocument {
public:
    // A new empty document.
    CXmlDocument();
    // A new document whose first child is the declaration with these three texts.
    CXmlDocument(const std::string& version, const std::string& encoding, const std::string& standalone);
    // Parses `text` (xmlpp::ParseDocument; its failures pass through).
    explicit CXmlDocument(const std::string& text);
    // Keeps both; `node` must belong to `document`.
    CXmlDocument(xmlpp::xml_document_ptr_t document, const xmlpp::CXmlNode& node);

    // Reads and parses the file. A failure gets the trace line "CXmlDocument: Failed to load from
    // file [%1]." (a missing file keeps the open error, ENOENT).
    static CXmlDocument LoadFromFile(const std::string& path);

    // The compact text (one line) or, when `friendly`, the indented one (four blanks per level,
    // "\n" line ends). A failure gets the trace line "XmlDocument: Failed to serialize (friendly:
    // %1)." with "true" or "false".
    std::string Serialize(bool friendly) const;
    // Serialize(true).
    std::string ToString() const;
    // Writes Serialize(friendly) to the file, created when absent (0666 before the umask); the
    // file then holds exactly that text. A failure gets the trace line "CXmlDocument: Failed to
    // save to file [%1]."; the text is built before the file is touched.
    void SaveToFile(const std::string& path, bool friendly) const;

    // The node the object holds.
    xmlpp::CXmlNode GetNode() const { return node_; }
    // Appends an element `name` as the last child of the held node.
    xmlpp::CXmlNode CreateRootNode(const std::string& name);
    // The first child element of the held node; none raises exc::runtime_exc_t "XML root node
    // was not found.".
    xmlpp::CXmlNode GetRootNode() const;
    // The first child element named `name`; none raises exc::runtime_exc_t "XML root node
    // [%1] was not found.".
    xmlpp::CXmlNode GetRootNode(const std::string& name) const;

private:
    xmlpp::xml_document_ptr_t document_;
    xmlpp::CXmlNode node_;
};
