/*
 * Runs the wide-string XML helpers against small documents and compares the results with the
 * narrow UTF-8 functions or with exact text. Every test makes its own document, in memory or from
 * a temporary file, so no state passes between them. Nodes are light handles tied to a document:
 * they can be built around a null pointer, and the refusal comes when one is used. Error cases go
 * through what_of, which gives the exception message as a string, so a change of wording in the
 * library fails these tests.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_wide.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/text/text_encoding.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;
using xmlpp::CXmlNode;

// A node built from the document alone stands for the document itself, so its first child element
// is the root.
CXmlNode Root(const xmlpp::xml_document_ptr_t& document) {
    return xmlpp::GetFirstChildElement(CXmlNode(document));
}

}  // namespace

TEST(XmlWide, AttributesTravelAsUtf8) {
    const xmlpp::xml_document_ptr_t doc = xmlpp::CreateDocument();
    const CXmlNode item = xmlpp::CreateRootElement(doc, L"Item");
    xmlpp::SetAttributeW(item, L"name", L"caf\u00e9");
    // Reads the value back through the narrow function, because a wide write followed by a wide
    // read would also pass if both used the same wrong encoding. One character, U+00E9, must be
    // stored as the two bytes C3 A9.
    std::string stored;
    ASSERT_TRUE(xmlpp::TryGetAttribute(item, "name", stored));
    EXPECT_EQ(stored, "caf\xC3\xA9");
    EXPECT_EQ(xmlpp::GetAttributeW(item, L"name"), L"caf\u00e9");
    EXPECT_TRUE(xmlpp::HasAttributeW(item, L"name"));
    EXPECT_FALSE(xmlpp::HasAttributeW(item, L"other"));

    // The preset value shows that a failed lookup leaves the output argument as it was.
    std::wstring out = L"unchanged";
    EXPECT_FALSE(xmlpp::TryGetAttributeW(item, L"other", out));
    EXPECT_EQ(out, L"unchanged");
    EXPECT_TRUE(xmlpp::TryGetAttributeW(item, L"name", out));
    EXPECT_EQ(out, L"caf\u00e9");

    xmlpp::SetBoolAttributeW(item, L"on", true);
    xmlpp::SetIntAttributeW(item, L"count", -3);
    // This is 2^63 - 1, far beyond 32 bits, so a narrowing conversion on the way in or out would
    // show.
    xmlpp::SetUInt64AttributeW(item, L"size", 9223372036854775807u);
    const guid::guid_t id = guid::guid_t::Create();
    xmlpp::SetGuidAttributeW(item, L"id", id);
    EXPECT_TRUE(xmlpp::GetBoolAttributeW(item, L"on"));
    EXPECT_EQ(xmlpp::GetIntAttributeW(item, L"count"), -3);
    EXPECT_EQ(xmlpp::ParseIntAttributeW(item, L"count"), -3);
    EXPECT_EQ(xmlpp::GetUInt64AttributeW(item, L"size"), 9223372036854775807u);
    EXPECT_TRUE(xmlpp::GetGuidAttributeW(item, L"id") == id);
    // Exception messages are narrow, so the wide attribute name has to appear in them as UTF-8.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::GetAttributeW(item, L"\u00e9"); }),
              "Attribute value is not specified. Attribute: [\xC3\xA9].");
}

TEST(XmlWide, UInt64OrZeroReadsOnlyAPresentAttribute) {
    const xmlpp::xml_document_ptr_t doc = xmlpp::ParseDocument("<a n=\"x\" m=\"42\"/>");
    const CXmlNode a = Root(doc);
    EXPECT_EQ(xmlpp::GetUInt64AttributeOrZeroW(a, L"missing"), 0u);
    EXPECT_EQ(xmlpp::GetUInt64AttributeOrZeroW(a, L"m"), 42u);
    // Zero stands for absence only. A value that is present but not a number still throws, and the
    // text naming the attribute follows an earlier message, hence the search instead of a full
    // comparison.
    const std::string failure = what_of([&] { xmlpp::GetUInt64AttributeOrZeroW(a, L"n"); });
    EXPECT_NE(failure.find("\n--tr:Failed to retrieve value of the UInt64 attribute 'n'."), std::string::npos)
        << failure;
}

TEST(XmlWide, DocumentsAndNavigation) {
    const xmlpp::xml_document_ptr_t doc =
        xmlpp::ParseDocumentW(L"<Args><Item k=\"\u00e9\">t\u00e9xt</Item><x/></Args>");
    // Serializing adds no declaration or indentation, and an empty element gains a space: <x/>
    // comes back as <x />.
    EXPECT_EQ(xmlpp::SerializeDocumentW(doc), L"<Args><Item k=\"\u00e9\">t\u00e9xt</Item><x /></Args>");
    const CXmlNode args = xmlpp::GetDocumentChildW(doc, L"Args");
    const CXmlNode item = xmlpp::GetChildW(args, L"Item");
    EXPECT_EQ(xmlpp::GetNodeNameW(item), L"Item");
    EXPECT_EQ(xmlpp::GetElementTextW(item), L"t\u00e9xt");
    EXPECT_EQ(xmlpp::GetOuterXmlW(item), L"<Item k=\"\u00e9\">t\u00e9xt</Item>");
    EXPECT_TRUE(xmlpp::FindChildW(args, L"missing").IsNull());

    const CXmlNode added = xmlpp::CreateChildElementW(args, L"Item");
    xmlpp::AppendTextW(added, L"\u4e2d");
    std::vector<CXmlNode> items;
    xmlpp::GetChildrenByNameW(args, L"Item", items);
    xmlpp::GetChildrenByNameW(args, L"Item", items);  // appends again
    // Each call finds two Item children and skips x, so two appending calls give 4. Document order
    // puts the parsed element at index 0 and the created one at index 1.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(xmlpp::GetElementTextW(items[1]), L"\u4e2d");

    // This removes the children that item, added and items refer to, so those handles must not be
    // used below.
    xmlpp::ClearChildren(args);
    EXPECT_EQ(xmlpp::SerializeDocumentW(doc), L"<Args />");
    // Clearing a null node is accepted quietly, unlike reading its outer XML below.
    xmlpp::ClearChildren(CXmlNode(args, nullptr));

    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { xmlpp::GetOuterXmlW(CXmlNode(xmlpp::xml_document_ptr_t())); }),
              "XML node is null");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::GetDocumentChildW(doc, L"Other"); }),
              "Can't get child with name Other");
}

TEST(XmlWide, InsertChildCopyCopiesDeeplyAndRefusesNullsAndDocuments) {
    const xmlpp::xml_document_ptr_t source = xmlpp::ParseDocument("<a><b c=\"1\"><d/></b></a>");
    const xmlpp::xml_document_ptr_t target = xmlpp::ParseDocument("<t/>");
    const CXmlNode b = xmlpp::GetChild(Root(source), "b");
    const CXmlNode copy = xmlpp::InsertChildCopy(Root(target), b);
    EXPECT_EQ(copy.GetDocument(), target);
    // Changing the copy proves it is independent: the target shows c="2" with the nested d carried
    // along, while the source keeps c="1".
    xmlpp::SetAttribute(copy, "c", "2");
    EXPECT_EQ(xmlpp::SerializeDocument(target), "<t><b c=\"2\"><d /></b></t>");
    EXPECT_EQ(xmlpp::SerializeDocument(source), "<a><b c=\"1\"><d /></b></a>");

    // This handle has a document but no node. It is refused in either position, as the source and
    // as the parent.
    const CXmlNode null_node(CXmlNode(target), nullptr);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::InsertChildCopy(Root(target), null_node); }),
              "XML node is null");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::InsertChildCopy(null_node, b); }), "XML node is null");

    // A whole document as the source is not an exception: the result is a null node, the target's
    // text is unchanged and no error state stays on the target.
    EXPECT_TRUE(xmlpp::InsertChildCopy(Root(target), CXmlNode(source)).IsNull());
    EXPECT_EQ(xmlpp::SerializeDocument(target), "<t><b c=\"2\"><d /></b></t>");
    EXPECT_FALSE(target->Error());
}

TEST(XmlWide, DocumentHandleHelpersRefuseANullDocument) {
    const xmlpp::xml_document_ptr_t none;
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::DocumentToNode(none); }),
              "Failed to convert document to node");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::CreateRootElement(none, L"Input\u00e9"); }),
              "Failed to create XML element [Input\xC3\xA9]. Parent node is not specified.");
    const xmlpp::xml_document_ptr_t doc = xmlpp::CreateDocument();
    // The node wraps the document object itself, so both pointers are equal and nothing is copied.
    EXPECT_EQ(xmlpp::DocumentToNode(doc).GetNodePtr(), doc.get());
}

TEST(XmlWide, LoadDocumentFromFile) {
    test_support::temp_folder_t folder("kavor-xml-wide");
    // The space and the non-ASCII letter check that the wide path reaches the file system intact.
    const std::string good = folder.path() + "/args \u00e9.xml";
    // Binary mode keeps the mixed line endings exactly as written on every platform. The temporary
    // stream closes at the end of the statement, so the file is complete before it is loaded.
    std::ofstream(good, std::ios::binary) << "<a>\r\n<b>x</b>\r</a>";
    const xmlpp::xml_document_ptr_t doc = xmlpp::LoadDocumentFromFile(util::utf8_to_wide(good));
    EXPECT_EQ(xmlpp::GetElementText(xmlpp::GetChild(Root(doc), "b")), "x");

    const std::string bad = folder.path() + "/bad.xml";
    std::ofstream(bad) << "<a><b></a>";
    const std::string deep = folder.path() + "/deep.xml";
    {
        // The inner scope closes the stream before the load. The 5000 nested elements are never
        // closed, and such depth has to end as an ordinary load error.
        std::ofstream out(deep);
        for (int i = 0; i < 5000; ++i) {
            out << "<e>";
        }
    }
    // A mismatched tag, extreme nesting and an absent file all give the same message, so callers
    // learn the path but not the cause. The trace tells which path failed.
    for (const std::string& path : {bad, deep, folder.path() + "/missing.xml"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::LoadDocumentFromFile(util::utf8_to_wide(path)); }),
                  "Cannot load file '" + path + "'");
    }
}
