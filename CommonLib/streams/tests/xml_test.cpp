#include <tinyxml.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_wide.h"
#include "CommonLib/text/guid.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// <a><b /></a> with handles on both elements.
struct ab_doc_t {
    xmlpp::xml_document_ptr_t doc = xmlpp::CreateDocument();
    xmlpp::CXmlNode a = xmlpp::CreateChildElement(xmlpp::CXmlNode(doc), "a");
    xmlpp::CXmlNode b = xmlpp::CreateChildElement(a, "b");
};

}  // namespace

TEST(XmlParse, EmptyTextFailsWithTheLibraryCodeAndTheSourceTrace) {
    const std::string expected = "XML error: [Error document empty.]. Error code: [" +
                                 std::to_string(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) +
                                 "].\n--tr:Failed to parse XML content. Source content: [].";
    try {
        xmlpp::ParseDocument("");
        FAIL() << "no exception";
    } catch (const exc::exc_base_t& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(what_of([] { xmlpp::ValidateXmlText(""); }), expected);
}

TEST(XmlParse, LongMalformedTextIsQuotedByItsFirst128Bytes) {
    struct Case {
        size_t length;
        std::string quoted_tail;
    } cases[] = {{200, "..., length: 200"}, {128, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text = "<a>" + std::string(c.length - 3, 'x');  // no end tag
        const std::string what = what_of([&] { xmlpp::ParseDocument(text); });
        const std::string trace = "--tr:Failed to parse XML content. Source content: [" +
                                  text.substr(0, 128) + c.quoted_tail + "].";
        ASSERT_GE(what.size(), trace.size());
        EXPECT_EQ(what.substr(what.size() - trace.size()), trace);
        EXPECT_EQ(what.compare(0, 12, "XML error: ["), 0);
    }
}

// TinyXML drops a "&" that starts no reference from the texts it decodes, so "<g>a & b</g>" read
// as "a  b" and changed at every save: it is kept as written, and the print reads back the same.
TEST(XmlParse, AnAmpersandThatStartsNoReferenceIsKeptAsWritten) {
    struct Case {
        std::string text;
        std::string printed;
    };
    const Case cases[] = {
        {"<g>a & b</g>", "<g>a &amp; b</g>"},
        {"<g>& ></g>", "<g>&amp; &gt;</g>"},
        {"<g v=\"x&y\" w='&amp;&' />", "<g v=\"x&amp;y\" w=\"&amp;&amp;\" />"},
        {"<g>&foo; &#38; &lt;&</g>", "<g>&amp;foo; &amp; &lt;&amp;</g>"},
        {"<g><!-- a & b --></g>", "<g><!-- a & b --></g>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><g>\xC3\xA9 & \xC3\xBC</g>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><g>\xC3\xA9 &amp; \xC3\xBC</g>"},
        // What TinyXML takes as it stands stays so.
        {"<g><![CDATA[a & b]]></g>", "<g><![CDATA[a & b]]></g>"},
        {"<!DOCTYPE g [&x]><g v=&y/>", "<!DOCTYPE g [&x]><g v=\"&amp;y\" />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const auto parse : {&xmlpp::ParseDocument, &xmlpp::ParseDocumentIgnoringErrors}) {
            EXPECT_EQ(xmlpp::SerializeDocument(parse(c.text)), c.printed);
            EXPECT_EQ(xmlpp::SerializeDocument(parse(c.printed)), c.printed);
        }
        EXPECT_NO_THROW(xmlpp::ValidateXmlText(c.text));
    }
    EXPECT_EQ(xmlpp::GetChildText(xmlpp::CXmlNode(xmlpp::ParseDocument("<g>a & b</g>")), "g"), "a & b");

    // As deep as the parse goes.
    std::string deep;
    for (int i = 0; i < 4096; ++i) {
        deep += "<a>";
    }
    deep += "&";
    for (int i = 0; i < 4096; ++i) {
        deep += "</a>";
    }
    xmlpp::CXmlNode node(xmlpp::ParseDocument(deep));
    for (int i = 0; i < 4096; ++i) {
        node = xmlpp::GetChild(node, "a");
    }
    EXPECT_EQ(xmlpp::GetElementText(node), "&");
}

// What is read, printed and read again gives the same tree, or the read fails clearly.
TEST(XmlParse, WhatIsReadPrintsAndReadsBackTheSameOrIsRefused) {
    struct Case {
        std::string text;
        std::string printed;  // empty: refused with `refusal`
        std::string refusal;
    };
    const std::string beyond = "XML error: [A character reference names no Unicode character: ";
    const Case cases[] = {
        // An end tag with a blank before its ">" ends its element; the "&" after it is kept.
        {"<r><a>x</a ><b>a & b</b></r>", "<r><a>x</a><b>a &amp; b</b></r>", ""},
        {"<r><a>x</a\n\t><b v='&'>&</b></r>", "<r><a>x</a><b v=\"&amp;\">&amp;</b></r>", ""},
        // Beyond Unicode: nothing in UTF-8 (the blanks beside it would condense at the next read),
        // the low byte elsewhere; also past the 32 bits TinyXML counts in.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><g>a &#x200000; b</g>", "",
         beyond + "&#x200000;.]. Error code: [1]."},
        {"<g v=\"&#1114112;\" />", "", beyond + "&#1114112;.]. Error code: [1]."},
        {"<g>&#x100000041;</g>", "", beyond + "&#x100000041;.]. Error code: [1]."},
        {"<g>&#x" + std::string(40, '1') + ";</g>", "",
         beyond + "&#x" + std::string(29, '1') + "....]. Error code: [1]."},
        {"<?xml version=\"1.0\"?><g>&#x10FFFF;&#x0000000041;</g>",
         "<?xml version=\"1.0\" ?><g>\xF4\x8F\xBF\xBF"
         "A</g>",
         ""},
        // Encoded blanks that a condensing read would drop stay encoded.
        {"<g>a&#x20;</g>", "<g>a&#x20;</g>", ""},
        {"<g>&#32;a &#x20; b&#x20;&#x20;</g>", "<g>&#x20;a &#x20;&#x20;b&#x20;&#x20;</g>", ""},
        {"<g><h /> x&#x20;<h /></g>", "<g><h />x&#x20;<h /></g>", ""},
        // "&#0;" as the encoding reads as none, so as UTF-8, where a byte order mark between two
        // nodes counts as a blank.
        {"<?xml version=\"1.0\" encoding=\"&#0;\"?>\xEF\xBB\xBF<g>a & b</g>",
         "<?xml version=\"1.0\" ?><g>a &amp; b</g>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.printed.empty()) {
            const std::string what = what_of([&] { xmlpp::ParseDocument(c.text); });
            EXPECT_EQ(what.substr(0, c.refusal.size()), c.refusal);
            EXPECT_EQ(
                what_of([&] { xmlpp::ParseDocumentIgnoringErrors(c.text); }).substr(0, c.refusal.size()),
                c.refusal);
            continue;
        }
        const std::string printed = xmlpp::SerializeDocument(xmlpp::ParseDocument(c.text));
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(xmlpp::SerializeDocument(xmlpp::ParseDocument(printed)), printed);
        const std::string indented = xmlpp::SerializeDocumentIndented(xmlpp::ParseDocument(c.text));
        EXPECT_EQ(xmlpp::SerializeDocumentIndented(xmlpp::ParseDocument(indented)), indented);
    }
    EXPECT_EQ(xmlpp::GetChildText(xmlpp::CXmlNode(xmlpp::ParseDocument("<g>a&#x20;</g>")), "g"), "a ");
}

// TinyXML takes a UTF-8 character's bytes at once: one cut short by the end of the text took the
// zero byte with it and TinyXML read on behind it, here the bytes after a zero byte, elsewhere
// past the end of the buffer.
TEST(XmlParse, AUtf8CharacterCutShortByTheEndIsNotReadPast) {
    const char bytes[] = "<?xml version=\"1.0\"?><a>x\xC3\0 more</a>";
    const std::string text(bytes, sizeof bytes - 1);
    const std::string expected = "XML error: [Error reading Element value.]. Error code: [" +
                                 std::to_string(TiXmlBase::TIXML_ERROR_READING_ELEMENT_VALUE) + "].";
    EXPECT_EQ(what_of([&] { xmlpp::ParseDocument(text); }).substr(0, expected.size()), expected);
    // The broken character as TinyXML reads it, and nothing behind the zero byte.
    EXPECT_EQ(xmlpp::SerializeDocument(xmlpp::ParseDocumentIgnoringErrors(text)),
              "<?xml version=\"1.0\" ?><a>x\xC3&#x00;</a>");
}

TEST(XmlParse, ValidateIgnoresOrdinaryParseErrors) {
    EXPECT_NO_THROW(xmlpp::ValidateXmlText("<a><b></a>"));
    EXPECT_NE(what_of([] { xmlpp::ParseDocument("<a><b></a>"); }), "<nothing thrown>");
}

TEST(XmlParse, IgnoringErrorsKeepsThePartialTreeButNotTheNestingRefusal) {
    const xmlpp::xml_document_ptr_t doc = xmlpp::ParseDocumentIgnoringErrors("<a x=\"1\" /><b");
    EXPECT_EQ(xmlpp::GetAttribute(xmlpp::GetChild(xmlpp::CXmlNode(doc), "a"), "x"), "1");
    EXPECT_TRUE(
        xmlpp::GetFirstChildElement(xmlpp::CXmlNode(xmlpp::ParseDocumentIgnoringErrors("not xml"))).IsNull());
    EXPECT_TRUE(
        xmlpp::GetFirstChildElement(xmlpp::CXmlNode(xmlpp::ParseDocumentIgnoringErrors(""))).IsNull());

    std::string deep;
    for (int i = 0; i < 4097; ++i) {
        deep += "<a>";
    }
    EXPECT_EQ(what_of([&] {
                  xmlpp::ParseDocumentIgnoringErrors(deep);
              }).compare(0, 66, "XML error: [Elements are nested more than 4096 levels deep.]. Erro"),
              0);
}

// TinyXML parses by recursion, one level per element; a text of nested tags deep enough to
// overflow the stack is refused before it reaches TinyXML (this one crashed the process).
TEST(XmlParse, NestingBeyond4096LevelsIsRefusedBeforeTheParser) {
    std::string hostile;
    for (int i = 0; i < 1000000; ++i) {
        hostile += "<a>";
    }
    const std::string refused =
        "XML error: [Elements are nested more than 4096 levels deep.]. Error code: [" +
        std::to_string(TiXmlBase::TIXML_ERROR) + "].";
    EXPECT_EQ(what_of([&] { xmlpp::ParseDocument(hostile); }),
              refused + "\n--tr:Failed to parse XML content. Source content: [" + hostile.substr(0, 128) +
                  "..., length: 3000000].");
    EXPECT_NE(what_of([&] { xmlpp::ValidateXmlText(hostile); }), "<nothing thrown>");

    // Self-closed children, comments, CDATA, declarations and quoted attribute values add no level.
    const auto nested = [](int levels) {
        std::string open;
        std::string close;
        for (int i = 0; i < levels; ++i) {
            open += i == 0 ? "<a x='<b>' y=\"/\">" : "<a>";
            close += "</a>";
        }
        return "<?xml version=\"1.0\"?><!-- <c><c> -->" + open + "<c/><c x=\"<d>\" /><![CDATA[<e><e>]]>" +
               close;
    };
    const struct {
        int levels;
        bool parses;
    } cases[] = {{4096, true}, {4097, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        const std::string what = what_of([&] { xmlpp::ParseDocument(nested(c.levels)); });
        EXPECT_EQ(what == "<nothing thrown>", c.parses) << what.substr(0, 200);
    }
}

// What comes before deep nesting never hides it: each prefix is a node that TinyXML ends at
// another place than a scan honouring quotes everywhere would (these once reached the parser and
// overflowed its stack).
TEST(XmlParse, NoPrefixHidesDeepNestingFromTheLimit) {
    const char* const prefixes[] = {
        "<?<a>",                   // processing instruction ended by the first '>'
        "<?xml version=\"1.0\">",  // declaration without "?>"
        "<?xml version=\">\"?>",   // quoted '>' inside a declaration
        "<1 \">",                  // unknown node holding a quote
        "<!DOCTYPE x \"y>",        // unknown '<!' node holding a quote
        "<! '>",                   // the same with a single quote
        "< a \">",                 // blank after '<': an unknown node
        "<!-- \" -->",             // quote inside a comment
        "<![CDATA[ ' ]]>",         // quote inside CDATA
        "<r x=\"'\" y='\"'/>",     // quotes inside quoted attribute values
        "<r x=y\"/>",              // quote in an unquoted value
    };
    std::string open;
    std::string close;
    for (int i = 0; i < 5000; ++i) {
        open += "<a>";
        close += "</a>";
    }
    for (const char* prefix : prefixes) {
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(std::string(prefix) + (closed ? " closed" : " open"));
            const std::string text = prefix + open + (closed ? close : "");
            EXPECT_EQ(what_of([&] {
                          xmlpp::ParseDocumentIgnoringErrors(text);
                      }).compare(0, 66, "XML error: [Elements are nested more than 4096 levels deep.]. Erro"),
                      0);
        }
    }
}

TEST(XmlPrint, CompactAndIndentedForms) {
    ab_doc_t d;
    EXPECT_EQ(xmlpp::SerializeDocument(d.doc), "<a><b /></a>");
    EXPECT_EQ(xmlpp::SerializeDocumentIndented(d.doc), "<a>\n    <b />\n</a>\n");
    xmlpp::SetAttribute(d.b, "x", "1");
    EXPECT_EQ(xmlpp::SerializeDocument(d.doc), "<a><b x=\"1\" /></a>");
    EXPECT_EQ(xmlpp::GetOuterXml(d.b), "<b x=\"1\" />");
}

TEST(XmlPrint, ControlBytesAndQuotesStayOnOneLine) {
    ab_doc_t d;
    xmlpp::SetAttribute(d.b, "v", "l1\nl2\r<&>'");
    xmlpp::AppendText(d.a, "t\n");
    EXPECT_EQ(xmlpp::SerializeDocument(d.doc),
              "<a><b v=\"l1&#x0A;l2&#x0D;&lt;&amp;&gt;&apos;\" />t&#x0A;</a>");
    xmlpp::SetAttribute(d.b, "v", "say \"hi\"");
    EXPECT_EQ(xmlpp::GetOuterXml(d.b), "<b v='say &quot;hi&quot;' />");

    // Parsed back, the escaped value is the original one.
    const xmlpp::xml_document_ptr_t parsed = xmlpp::ParseDocument("<b v=\"l1&#x0A;l2\" />");
    EXPECT_EQ(xmlpp::GetAttribute(xmlpp::GetChild(xmlpp::CXmlNode(parsed), "b"), "v"), "l1\nl2");
}

// Attributes print as TinyXML prints them (its escaping, single quotes around a value with a
// double one), and a long value straight into the text: printing takes no more than the text it
// gives.
TEST(XmlPrint, AttributesPrintAsTinyXmlPrintsThemAndALongValueIsNotCopiedOnTheWay) {
    const std::string values[] = {
        "",         "plain",    "<&>\"'",     "\x01\x1F\x7F\xC3\xA9", "&#x41;", "&#x41",   "a&#xZZ;<b",
        "&#x",      "&#",       "x&#x;<",     "&#x4&amp;;",           "&",      "&#xA9;&", "\"only double\"",
        "'single'", "tab\tend", "&#x;&#x41;", "ends in &#x4",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        TiXmlElement element("e");
        element.SetAttribute("n&<", value);
        std::string tinyxml;
        element.FirstAttribute()->Print(nullptr, 0, &tinyxml);
        const xmlpp::xml_document_ptr_t doc = xmlpp::CreateDocument();
        xmlpp::SetAttribute(xmlpp::CreateChildElement(xmlpp::CXmlNode(doc), "e"), "n&<", value);
        EXPECT_EQ(xmlpp::SerializeDocument(doc), "<e " + tinyxml + " />");
    }
    if (!test_support::kAllocationsWatched) {
        return;
    }
    const std::string long_value(8u << 20, 'v');
    const xmlpp::xml_document_ptr_t doc = xmlpp::CreateDocument();
    xmlpp::SetAttribute(xmlpp::CreateChildElement(xmlpp::CXmlNode(doc), "e"), "v", long_value + "&");
    test_support::allocation_watch_t watch;
    const std::string printed = xmlpp::SerializeDocument(doc);
    EXPECT_EQ(printed.size(), long_value.size() + 15);
    EXPECT_LE(watch.peak_growth(), printed.size() + 4096);
}

TEST(XmlPrint, DeclarationAndCData) {
    const xmlpp::xml_document_ptr_t doc = xmlpp::CreateDocumentWithDeclaration("1.0", "UTF-8", "");
    const xmlpp::CXmlNode root = xmlpp::CreateChildElement(xmlpp::CXmlNode(doc), "r");
    xmlpp::AppendCData(root, "<raw>");
    EXPECT_EQ(xmlpp::SerializeDocument(doc),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r><![CDATA[<raw>]]></r>");
    EXPECT_EQ(xmlpp::GetText(root), "<raw>");
}

TEST(XmlNavigation, NamesAreExactAndTextsComeFromTheRightChild) {
    const xmlpp::xml_document_ptr_t doc = xmlpp::ParseDocument("<r><Item>v</Item><e/>abc<n>x</n></r>");
    const xmlpp::CXmlNode root = xmlpp::GetChild(xmlpp::CXmlNode(doc), "r");
    EXPECT_TRUE(xmlpp::FindChild(root, "item").IsNull());
    EXPECT_EQ(xmlpp::GetChildText(root, "Item"), "v");
    EXPECT_EQ(xmlpp::GetText(root), "abc");
    EXPECT_EQ(xmlpp::GetElementText(root), "");
    // A text node whose text equals the name is no element of that name.
    EXPECT_TRUE(xmlpp::FindChild(root, "abc").IsNull());
    EXPECT_EQ(what_of([&] { xmlpp::GetChild(root, "none"); }),
              "There is no node with the specified name: [none].");

    std::vector<xmlpp::CXmlNode> children;
    xmlpp::GetChildNodes(root, children);
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(xmlpp::GetNodeName(children[2]), "abc");

    std::vector<std::string> elements;
    for (xmlpp::CXmlNode e = xmlpp::GetFirstChildElement(root); !e.IsNull();
         e = xmlpp::GetNextSiblingElement(root, e)) {
        elements.push_back(xmlpp::GetNodeName(e));
    }
    EXPECT_EQ(elements, (std::vector<std::string>{"Item", "e", "n"}));

    xmlpp::RemoveChild(root, "e");
    xmlpp::RemoveChild(root, "missing");
    EXPECT_EQ(xmlpp::GetOuterXml(root), "<r><Item>v</Item>abc<n>x</n></r>");
}

TEST(XmlNavigation, LookupsByNameSkipCommentsAndTextsOfThatName) {
    const xmlpp::xml_document_ptr_t doc =
        xmlpp::ParseDocument("<!--r--><r><!--a-->a<a n=\"1\"/><!--a--><a n=\"2\"/></r>");
    const xmlpp::CXmlNode top(doc);
    const xmlpp::CXmlNode root = xmlpp::GetChild(top, "r");
    ASSERT_TRUE(xmlpp::IsElement(root));
    EXPECT_TRUE(xmlpp::IsElement(xmlpp::GetDocumentChildW(doc, L"r")));
    EXPECT_EQ(xmlpp::GetAttribute(xmlpp::GetChild(root, "a"), "n"), "1");
    std::vector<xmlpp::CXmlNode> found;
    xmlpp::GetChildrenByNameW(root, L"a", found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(xmlpp::GetAttribute(found[1], "n"), "2");
    xmlpp::RemoveChild(root, "a");
    EXPECT_EQ(xmlpp::GetOuterXml(root), "<r><!--a-->a<!--a--><a n=\"2\" /></r>");
}

TEST(XmlNavigation, NullHandles) {
    const xmlpp::CXmlNode null_node(xmlpp::CXmlNode(xmlpp::CreateDocument()), nullptr);
    EXPECT_EQ(what_of([&] { xmlpp::GetNodeName(null_node); }),
              "Unable to retrieve name of the uninitialized node.");
    EXPECT_EQ(xmlpp::GetText(null_node), "");
    EXPECT_TRUE(xmlpp::FindChild(null_node, "x").IsNull());
    EXPECT_EQ(what_of([&] { xmlpp::CreateChildElement(null_node, "name"); }),
              "Failed to create XML element [name]. Parent node is not specified.");
    EXPECT_EQ(what_of([&] { xmlpp::GetOuterXml(null_node); }),
              "Not an XML node.\n--tr:Failed to get XML node outer text.");
}

TEST(XmlNode, HandleKeepsTheDocumentAlive) {
    xmlpp::CXmlNode b(xmlpp::CXmlNode(xmlpp::CreateDocument()), nullptr);
    {
        ab_doc_t d;
        b = d.b;
    }
    xmlpp::SetAttribute(b, "k", "v");
    EXPECT_EQ(xmlpp::SerializeDocument(b.GetDocument()), "<a><b k=\"v\" /></a>");
}

TEST(XmlAttributes, BooleanRule) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"TRUE", true}, {"False", false}, {"0", false}, {"1", true}, {"no", true}, {"", true}};
    ab_doc_t d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        xmlpp::SetAttribute(d.b, "f", c.text);
        EXPECT_EQ(xmlpp::GetBoolAttribute(d.b, "f"), c.value);
    }
    EXPECT_EQ(what_of([&] { xmlpp::GetBoolAttribute(d.b, "none"); }),
              "Value of the XML attribute 'none' is not defined.");
}

TEST(XmlAttributes, IntegerForms) {
    ab_doc_t d;
    EXPECT_EQ(what_of([&] { xmlpp::GetIntAttribute(d.b, "count"); }),
              "Attribute value is not specified. Attribute: [count].");
    xmlpp::SetAttribute(d.b, "count", "abc");
    EXPECT_EQ(what_of([&] { xmlpp::GetIntAttribute(d.b, "count"); }),
              "Unexpected type of the attribute. Attribute: [count].");
    int out = 0;
    EXPECT_FALSE(xmlpp::GetIntAttribute(d.b, "count", out, 7));
    EXPECT_EQ(out, 7);
    out = 3;
    EXPECT_FALSE(xmlpp::TryGetIntAttribute(d.b, "count", out));
    EXPECT_EQ(out, 3);
    EXPECT_EQ(xmlpp::ParseIntAttribute(d.b, "count"), 0);
    xmlpp::SetAttribute(d.b, "count", " 42xyz");
    EXPECT_EQ(xmlpp::GetIntAttribute(d.b, "count"), 42);

    xmlpp::SetIntAttribute(d.b, "i", -5);
    xmlpp::SetInt64Attribute(d.b, "l", -9000000000LL);
    xmlpp::SetUInt64Attribute(d.b, "u", 18446744073709551615ULL);
    EXPECT_EQ(xmlpp::GetAttribute(d.b, "i"), "-5");
    EXPECT_EQ(xmlpp::GetInt64Attribute(d.b, "l"), -9000000000LL);
    // The unsigned reading goes through the signed conversion.
    EXPECT_EQ(xmlpp::GetUInt64Attribute(d.b, "u"), 9223372036854775807ULL);
    xmlpp::SetAttribute(d.b, "u", "-1");
    EXPECT_EQ(xmlpp::GetUInt64Attribute(d.b, "u"), 18446744073709551615ULL);
    EXPECT_EQ(what_of([&] { xmlpp::GetUInt64Attribute(d.b, "x"); }),
              "Attribute value is not specified. Attribute: [x].\n"
              "--tr:Failed to retrieve value of the UInt64 attribute 'x'.");
}

TEST(XmlAttributes, OrderReplacementListingAndRemoval) {
    ab_doc_t d;
    xmlpp::SetAttribute(d.b, "b", "1");
    xmlpp::SetBoolAttribute(d.b, "a", false);
    xmlpp::SetAttribute(d.b, "b", "2");
    EXPECT_EQ(xmlpp::GetOuterXml(d.b), "<b b=\"2\" a=\"false\" />");
    const std::map<std::string, std::string> all = xmlpp::GetAllAttributes(d.b);
    EXPECT_EQ(all, (std::map<std::string, std::string>{{"a", "false"}, {"b", "2"}}));
    EXPECT_EQ(all.begin()->first, "a");

    std::string out = "keep";
    EXPECT_FALSE(xmlpp::TryGetAttribute(d.b, "none", out));
    EXPECT_EQ(out, "keep");
    EXPECT_FALSE(xmlpp::GetAttribute(d.b, "none", out, "dflt"));
    EXPECT_EQ(out, "dflt");

    xmlpp::RemoveAttribute(d.b, "b");
    xmlpp::RemoveAttribute(d.b, "none");
    EXPECT_EQ(xmlpp::GetOuterXml(d.b), "<b a=\"false\" />");
    EXPECT_TRUE(xmlpp::GetAllAttributes(xmlpp::CXmlNode(d.doc)).empty());
}

TEST(XmlAttributes, GuidRoundTripAndBadText) {
    ab_doc_t d;
    const guid::guid_t id("{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    xmlpp::SetGuidAttribute(d.b, "id", id);
    EXPECT_EQ(xmlpp::GetAttribute(d.b, "id"), "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    EXPECT_EQ(xmlpp::GetGuidAttribute(d.b, "id").ToAString(), id.ToAString());
    xmlpp::SetAttribute(d.b, "id", "zz");
    const std::string what = what_of([&] { xmlpp::GetGuidAttribute(d.b, "id"); });
    EXPECT_NE(what.find("--tr:Failed to retrieve value of the GUID attribute 'id'."), std::string::npos)
        << what;
}

TEST(XmlAttributes, SetterOnANonElementAddsTheMessageLine) {
    const xmlpp::xml_document_ptr_t doc = xmlpp::CreateDocument();
    EXPECT_EQ(what_of([&] { xmlpp::SetIntAttribute(xmlpp::CXmlNode(doc), "n", 5); }),
              "Not an XML element.\nFailed to set attribute value. Attribute: [n]. Value: [5].");
}
