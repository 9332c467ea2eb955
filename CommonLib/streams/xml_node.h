// xmlpp::CXmlNode: a handle on one node of a TinyXML document that keeps the whole document
// alive. Documents are held by xmlpp::xml_document_ptr_t, a shared pointer; a node handle
// shares it, so a node taken from a document stays valid while any handle on the document
// lives (and the node has not been removed):
//
//   xmlpp::xml_document_ptr_t doc = xmlpp::ParseDocument("<a><b/></a>");   // xml_tree.h
//   xmlpp::CXmlNode root = xmlpp::GetChild(xmlpp::CXmlNode(doc), "a");
//
// A null handle (IsNull) points at no node but may still hold a document. Handles may be
// copied and destroyed in any thread (the count is atomic); the document itself has no lock
// and is used by one thread at a time.
#pragma once

#include <utility>

#include <tinyxml.h>
#include <boost/shared_ptr.hpp>

namespace xmlpp {

// The shared owner of one TinyXML document and all its nodes.
using xml_document_ptr_t = boost::shared_ptr<TiXmlDocument>;

class CXmlNode {
public:
    // The document node of `document` (null when `document` is empty).
    explicit CXmlNode(xml_document_ptr_t document) : document_(std::move(document)), node_(document_.get()) {}
    // `node` (which must belong to the owner's document, or be null) sharing the owner's document.
    CXmlNode(const CXmlNode& owner, TiXmlNode* node) : document_(owner.document_), node_(node) {}
    CXmlNode(const CXmlNode&) = default;
    CXmlNode& operator=(const CXmlNode&) = default;
    ~CXmlNode() = default;

    bool IsNull() const { return node_ == nullptr; }
    // The TinyXML node, for callers that work on it directly (visitors); null for a null handle.
    TiXmlNode* GetNodePtr() const { return node_; }
    // The node as an element, or null when it is none.
    TiXmlElement* ToElement() const { return node_ != nullptr ? node_->ToElement() : nullptr; }
    const xml_document_ptr_t& GetDocument() const { return document_; }

private:
    xml_document_ptr_t document_;
    TiXmlNode* node_;  // not owned: a node of document_
};

}  // namespace xmlpp
