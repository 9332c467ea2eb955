/*
 * Tests the document class and the typed value helpers that work on its nodes. Documents are built
 * in memory or parsed from text, changed through node handles, and compared as printed text, so
 * the exact output format is part of what is checked. The failure cases compare message texts;
 * where an error gathers trace lines on its way up, only the last line is compared. File cases
 * work inside a temporary folder, and each step there builds on the file that the step before it
 * left.
 */
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/datetime/date_time.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::read_file;

using test_support::what_of;

}  // namespace

TEST(CXmlDocument, RecordDocumentPrintsCompact) {
    CXmlDocument doc;
    const xmlpp::CXmlNode share = doc.CreateRootNode("ShareInfo");
    xmlpp::SetUInt64Value(share, "size", 5);
    EXPECT_EQ(doc.Serialize(false), "<ShareInfo size=\"5\" />");
    // ToString ends the text with a line break, which the compact form does not have.
    EXPECT_EQ(doc.ToString(), "<ShareInfo size=\"5\" />\n");

    // The empty third argument leaves no trace in the printed declaration.
    CXmlDocument declared("1.0", "UTF-8", "");
    declared.CreateRootNode("a");
    EXPECT_EQ(declared.Serialize(false), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a />");
    EXPECT_EQ(declared.GetRootNode().GetNodePtr()->ValueStr(), "a");
}

TEST(CXmlDocument, RootNodeLookups) {
    // A comment is a node of the document but not an element, so it does not count as a root.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CXmlDocument("<!-- only a comment -->").GetRootNode(); }),
              "XML root node was not found.");
    const CXmlDocument doc("<B><A /></B>");
    // A is in the document, but as a child of B; the lookup by name does not descend.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { doc.GetRootNode("A"); }), "XML root node [A] was not found.");
    EXPECT_EQ(xmlpp::GetNodeName(doc.GetRootNode("B")), "B");

    // A document held by one of its nodes: the node's children are the roots.
    const CXmlDocument inner(doc.GetNode().GetDocument(), doc.GetRootNode("B"));
    EXPECT_EQ(xmlpp::GetNodeName(inner.GetRootNode()), "A");

    EXPECT_THROW(CXmlDocument("<a>"), exc::exc_base_t);
}

TEST(CXmlDocument, NodesOutliveTheDocumentObject) {
    // The handle starts with a null document pointer and gets its real document by the assignment
    // inside the block.
    xmlpp::CXmlNode root(xmlpp::xml_document_ptr_t{});
    {
        CXmlDocument doc("<Policy name=\"daily\" />");
        root = doc.GetRootNode("Policy");
    }
    // The document object is gone by now. The read works because the handle shares ownership of
    // the tree; a bare pointer would dangle here.
    EXPECT_EQ(xmlpp::GetAttributeValue(root, "name"), "daily");
}

TEST(CXmlDocument, SavesAndLoadsFiles) {
    test_support::temp_folder_t folder("kavor xml document");
    const std::string path = folder.path() + "/policy.xml";
    // The old content is longer than either text saved below, so a save that did not truncate the
    // file would leave a tail of x behind. The temporary stream closes at the end of the
    // statement, which puts the bytes in the file before the save.
    std::ofstream(path) << std::string(500, 'x');

    CXmlDocument doc;
    xmlpp::WriteStringList(doc.CreateRootNode("Share"), "Hosts", {"a", "b"});
    doc.SaveToFile(path, false);
    EXPECT_EQ(read_file(path), "<Share><Hosts><String value=\"a\" /><String value=\"b\" /></Hosts></Share>");
    doc.SaveToFile(path, true);
    EXPECT_EQ(
        read_file(path),
        "<Share>\n    <Hosts>\n        <String value=\"a\" />\n        <String value=\"b\" />\n    </Hosts>\n"
        "</Share>\n");

    const CXmlDocument loaded = CXmlDocument::LoadFromFile(path);
    EXPECT_EQ(xmlpp::ReadStringList(loaded.GetRootNode("Share"), "Hosts"),
              (std::vector<std::string>{"a", "b"}));

    const std::string missing = folder.path() + "/missing.xml";
    try {
        CXmlDocument::LoadFromFile(missing);
        FAIL() << "no exception";
    } catch (const posix::errno_exc_t& e) {
        // The system error code has to survive the added trace line, so that callers can tell a
        // missing file from a malformed one.
        EXPECT_EQ(e.get_error_code(), ENOENT);
        const std::string what = e.what();
        // Takes the last line of the message. Without a line break rfind gives npos, npos + 1
        // wraps to 0, and the whole message is compared.
        EXPECT_EQ(what.substr(what.rfind('\n') + 1),
                  "--tr:CXmlDocument: Failed to load from file [" + missing + "].");
    }
    // The same path now exists but holds broken XML, so the failure comes from the parser and
    // still ends with the line that names the file.
    std::ofstream(missing) << "<broken";
    const std::string what = what_of([&] { CXmlDocument::LoadFromFile(missing); });
    EXPECT_EQ(what.substr(what.rfind('\n') + 1),
              "--tr:CXmlDocument: Failed to load from file [" + missing + "].");

    // The parent of this path is a regular file, so opening it fails for any user, which missing
    // permissions would not ensure.
    const std::string below_file = path + "/child.xml";
    const std::string save_failure = what_of([&] { doc.SaveToFile(below_file, false); });
    EXPECT_EQ(save_failure.substr(save_failure.rfind('\n') + 1),
              "--tr:CXmlDocument: Failed to save to file [" + below_file + "].");
}

TEST(XmlValues, TypedAttributesRoundTrip) {
    CXmlDocument doc;
    const xmlpp::CXmlNode node = doc.CreateRootNode("Item");
    const guid::guid_t id("{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 in UTC, the text expected below.
    const datetime::CDateTime when(1700000000, true);
    // The largest 64-bit and 32-bit values show that neither passes through a signed or narrower
    // type on its way to text.
    xmlpp::SetUInt64Value(node, "u64", 18446744073709551615ull);
    xmlpp::SetUInt32Value(node, "u32", 4294967295u);
    xmlpp::SetSizeValue(node, "size", 42);
    xmlpp::SetGuidValue(node, "id", id);
    xmlpp::SetBoolValue(node, "on", true);
    xmlpp::SetDateTimeValue(node, "when", when, xmlpp::kDateTimeFormat);
    // The zero byte is data and not a terminator: "foo" encodes to Zm9v and the lone zero byte to
    // AA==.
    xmlpp::SetBinaryValue(node, "blob", {'f', 'o', 'o', '\0'});
    xmlpp::SetBinaryValue(node, "empty", {});
    // A value holding a double quote is printed between single quotes, with the inner quotes still
    // escaped.
    xmlpp::SetAttributeValue(node, "text", "a \"b\"");
    EXPECT_EQ(doc.Serialize(false),
              "<Item u64=\"18446744073709551615\" u32=\"4294967295\" size=\"42\" "
              "id=\"{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}\" on=\"true\" when=\"2023-11-14 22:13:20\" "
              "blob=\"Zm9vAA==\" empty=\"\" text='a &quot;b&quot;' />");

    // The full unsigned range reads back here, while GetUInt64Attribute goes through a signed
    // conversion and stops at 9223372036854775807.
    EXPECT_EQ(xmlpp::GetUInt64Value(node, "u64"), 18446744073709551615ull);
    EXPECT_EQ(xmlpp::GetInt64Value(node, "size"), 42);
    EXPECT_EQ(xmlpp::GetGuidValue(node, "id"), id);
    EXPECT_TRUE(xmlpp::GetBoolValue(node, "on"));
    EXPECT_EQ(
        xmlpp::GetDateTimeValue(node, "when", xmlpp::kDateTimeFormat, true).ToString(xmlpp::kDateTimeFormat),
        "2023-11-14 22:13:20");
    EXPECT_EQ(xmlpp::GetBinaryValue(node, "blob"), (std::vector<char>{'f', 'o', 'o', '\0'}));
    EXPECT_TRUE(xmlpp::GetBinaryValue(node, "empty").empty());
    EXPECT_EQ(xmlpp::GetAttributeValue(node, "text"), "a \"b\"");
    EXPECT_TRUE(xmlpp::HasAttribute(node, "on"));
    EXPECT_FALSE(xmlpp::HasAttribute(node, "off"));
}

TEST(XmlValues, LenientAndFailingReads) {
    const CXmlDocument doc("<a flag=\"False\" n=\"abc\" empty=\"\" when=\"yesterday\" />");
    const xmlpp::CXmlNode a = doc.GetRootNode("a");
    EXPECT_FALSE(xmlpp::GetBoolValue(a, "flag"));
    // Text without leading digits reads as 0 and raises no error, so a caller cannot tell it from
    // a real 0. An empty or missing value throws instead.
    EXPECT_EQ(xmlpp::GetUInt64Value(a, "n"), 0u);
    EXPECT_EQ(xmlpp::GetInt64Value(a, "n"), 0);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::GetInt64Value(a, "empty"); }),
              "Cannot convert string value to signed integer. Given string: [].");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::GetUInt64Value(a, "missing"); }),
              "Attribute value is not specified. Attribute: [missing].");
    // The conversion error comes first in the message and the attribute context is added after it,
    // hence the cut to the last line.
    const std::string date_failure =
        what_of([&] { xmlpp::GetDateTimeValue(a, "when", xmlpp::kDateTimeFormat, true); });
    EXPECT_EQ(date_failure.substr(date_failure.rfind('\n') + 1),
              "--tr:Failed to parse attribute value(yesterday) to date time: yesterday in node: when");
    EXPECT_THROW(xmlpp::GetGuidValue(a, "n"), std::exception);
}

TEST(XmlValues, ChildLookups) {
    const CXmlDocument doc("<parent><x i=\"1\" />text<y /><x i=\"2\" /></parent>");
    const xmlpp::CXmlNode parent = doc.GetRootNode("parent");
    // The text between the elements counts as a child here: x, text, y, x.
    EXPECT_EQ(xmlpp::GetChildNodeList(parent).size(), 4u);
    const std::vector<xmlpp::CXmlNode> xs = xmlpp::FindChildren(parent, "x");
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(xmlpp::GetAttributeValue(xs[1], "i"), "2");
    // With several children of one name, the single lookup gives the first in document order.
    EXPECT_EQ(xmlpp::GetAttributeValue(xmlpp::GetChildNode(parent, "x"), "i"), "1");
    EXPECT_TRUE(xmlpp::HasChild(parent, "y"));
    EXPECT_FALSE(xmlpp::HasChild(parent, "text"));  // elements only, never a text of that value
    EXPECT_TRUE(xmlpp::FindChildren(parent, "text").empty());
    // Names are compared with case.
    EXPECT_FALSE(xmlpp::HasChild(parent, "X"));
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::GetChildNode(parent, "z"); }),
              "No XML node with name [z] found inside node [parent].");

    // A null handle has no name: the message still comes, with an empty name and a logged error.
    test_support::log_capture_t capture;
    // The handle has a document but no node, the state that a failed search can leave a caller
    // with.
    const xmlpp::CXmlNode null_node(parent, nullptr);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::GetChildNode(null_node, "z"); }),
              "No XML node with name [z] found inside node [].");
    // The failure to get the name is logged and not thrown, so it cannot replace the lookup error
    // that the caller needs.
    EXPECT_EQ(capture.bodies(),
              "         | ERR |Failed to get XML node name safe.\n"
              "         | ERR |Unable to retrieve name of the uninitialized node.\n");
}

TEST(XmlValues, StringAndTextLists) {
    CXmlDocument doc;
    const xmlpp::CXmlNode share = doc.CreateRootNode("Share");
    // The short form uses String elements with a value attribute; the longer call below names both
    // itself.
    xmlpp::WriteStringList(share, "Hosts", {"a", "b"});
    xmlpp::WriteStringList(share, "Tags", "Tag", "name", {"x&y"});
    // Text lists keep each entry as element text. The empty entry still gets its own element, so
    // the count of entries survives.
    xmlpp::WriteTextList(share, "Paths", "Path", {"/p 1", ""});
    EXPECT_EQ(doc.Serialize(false),
              "<Share><Hosts><String value=\"a\" /><String value=\"b\" /></Hosts>"
              "<Tags><Tag name=\"x&amp;y\" /></Tags><Paths><Path>/p 1</Path><Path></Path></Paths></Share>");

    // Reads from a fresh parse and not from the tree just built, so escaping such as &amp; has to
    // be undone as well.
    const CXmlDocument parsed(doc.Serialize(false));
    const xmlpp::CXmlNode root = parsed.GetRootNode("Share");
    EXPECT_EQ(xmlpp::ReadStringList(root, "Hosts"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(xmlpp::ReadStringList(root, "Tags", "Tag", "name"), std::vector<std::string>{"x&y"});
    EXPECT_EQ(xmlpp::ReadTextList(root, "Paths", "Path"), (std::vector<std::string>{"/p 1", ""}));
    EXPECT_EQ(xmlpp::ReadStringListIfPresent(root, "Hosts"), (std::vector<std::string>{"a", "b"}));
    // A missing list gives an empty result only in the IfPresent forms; the plain read below
    // throws for the same name.
    EXPECT_TRUE(xmlpp::ReadStringListIfPresent(root, "Clients").empty());
    EXPECT_TRUE(xmlpp::ReadTextListIfPresent(root, "Clients", "Path").empty());
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { xmlpp::ReadStringList(root, "Clients"); }),
              "No XML node with name [Clients] found inside node [Share].");

    // An item without its value attribute is an error and is not read as an empty string.
    const CXmlDocument missing_value("<Share><Hosts><String /></Hosts></Share>");
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] { xmlpp::ReadStringList(missing_value.GetRootNode(), "Hosts"); }),
        "Attribute value is not specified. Attribute: [value].");
}

TEST(XmlValues, TextAndCDataBytes) {
    CXmlDocument doc;
    const xmlpp::CXmlNode node = doc.CreateRootNode("Blob");
    xmlpp::AppendCDataBytes(node, {'<', 'b', '>'});
    EXPECT_EQ(doc.Serialize(false), "<Blob><![CDATA[<b>]]></Blob>");
    EXPECT_EQ(xmlpp::GetTextBytes(node), (std::vector<char>{'<', 'b', '>'}));
    // Adding to the document node itself puts T beside Blob, as a second top-level element.
    const xmlpp::CXmlNode text = xmlpp::AddChildWithText(doc.GetNode(), "T", "1 < 2");
    xmlpp::AppendTextValue(text, "!");
    // The appended piece shows up in the printed element, but GetTextValue gives only the text
    // that was there first.
    EXPECT_EQ(xmlpp::GetTextValue(text), "1 < 2");
    EXPECT_EQ(xmlpp::GetOuterXml(text), "<T>1 &lt; 2!</T>");
}
