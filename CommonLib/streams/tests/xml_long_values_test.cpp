// Long texts whose long attribute values the wrapper takes out before TinyXML reads the rest:
// the tree is the one TinyXML reads from the text itself, whatever the text holds around and
// inside those values, and the values are held once.
#include <tinyxml.h>

#include <string>

#include <gtest/gtest.h>

#include "CommonLib/streams/detail/xml_stray_ampersands.h"
#include "CommonLib/streams/xml_tree.h"
#include "tests/support/allocation_watch.h"

namespace {

// The tree TinyXML reads from `text` with the wrapper's one change (a "&" that starts no
// reference kept), printed, with TinyXML's error.
std::string tinyxml_reading(const std::string& text) {
    TiXmlDocument document;
    const auto kept = xmlpp::detail::keep_stray_ampersands(text);
    document.Parse((kept ? *kept : text).c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    document.Accept(&printer);
    return printer.Str() + (document.Error() ? " error " + std::to_string(document.ErrorId()) : "");
}

std::string wrapper_reading(const std::string& text) {
    const xmlpp::xml_document_ptr_t document = xmlpp::ParseDocumentIgnoringErrors(text);
    return xmlpp::SerializeDocument(document) +
           (document->Error() ? " error " + std::to_string(document->ErrorId()) : "");
}

}  // namespace

TEST(XmlLongValues, TheTreeIsTheOneTinyXmlReads) {
    const std::string l(70000, 'v');  // longer than the text and value lengths that are taken out
    struct case_t {
        const char* name;
        std::string text;
        bool taken_out;  // whether a value leaves the text before TinyXML reads it
    };
    const case_t cases[] = {
        {"a plain value", "<a v=\"" + l + "\" />", true},
        {"single quotes around double ones", "<a v='\"" + l + "\"' w=\"x\" />", true},
        {"references", "<a v=\"&lt;&gt;&amp;&quot;&apos;&#x41;&#66;&#x9;" + l + "\" />", true},
        {"an ampersand that starts none", "<a v=\"a & b &foo; " + l + "\" />", true},
        {"a numeric reference outside ASCII", "<a v=\"&#x263A;" + l + "\" />", false},
        {"the same in UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a v=\"&#x263A;&#0;" + l + "\" />",
         false},
        {"the same under a declared encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><a v=\"&#xE9;" + l + "\" />", false},
        {"UTF-8 characters", "<a v=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + l + "\" />", true},
        {"two values and nested elements",
         "<r><a v=\"" + l + "\"><b w=\"" + l + "1\">text &amp; more</b></a><c v=\"short\" /></r>", true},
        {"in a comment, CDATA and text",
         "<r><!-- <a v=\"" + l + "\" /> --><t><![CDATA[v=\"" + l + "\"]]>v=\"" + l + "\"</t></r>", false},
        {"a repeated attribute", "<a v=\"" + l + "\" v=\"" + l + "\" />", true},
        {"no closing quote", "<a v=\"" + l + " />", false},
        {"a value that names a marker",
         "<a v=\"kavor-long-value-0000000000000000-0" + l + "\" w=\"kavor-long-value-0\" />", true},
        // Without a byte order mark or a declaration TinyXML reads byte by byte, as the scan does.
        {"a broken UTF-8 sequence", "<a v=\"\xE2\x82" + l + "\" />", true},
        {"a lead byte before the closing quote", "<a v=\"" + l + "\xC3\" w=\"x\" />", true},
        {"a broken UTF-8 sequence after a byte order mark", "\xEF\xBB\xBF<a v=\"\xE2\x82" + l + "\" />",
         false},
        {"a broken UTF-8 sequence under a declaration",
         "<?xml version=\"1.0\" ?><a v=\"" + l + "\xC3\" w=\"x\" />", false},
        {"ampersands alone", "<a v=\"" + std::string(70000, '&') + "\" />", true},
        {"ampersands among references", "<a v=\"&&amp;&#x41;& &lt" + l + "&\" />", true},
        {"a zero byte", std::string("<a v=\"") + l + "\" />" + std::string(1, '\0') + "<b v=\"" + l + "\" />",
         true},
        {"an unclosed element after it", "<r><a v=\"" + l + "\" /><b>", true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(wrapper_reading(c.text) == tinyxml_reading(c.text));
        EXPECT_EQ(static_cast<bool>(xmlpp::detail::hollow_long_values(c.text, 4096)), c.taken_out);
    }
}

// A value of many megabytes is held once: the parse takes hardly more than the value beside the text.
TEST(XmlLongValues, AValueOfManyMegabytesIsHeldOnce) {
    if (!test_support::kAllocationsWatched) {
        GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
    }
    const size_t length = 16u << 20;  // within the allocation cap of these tests
    const std::string text = "<r><a v=\"" + std::string(length, 'v') + "&amp;\" /></r>";
    xmlpp::xml_document_ptr_t document;
    size_t growth = 0;
    {
        test_support::allocation_watch_t watch;
        document = xmlpp::ParseDocument(text);
        growth = watch.peak_growth();
    }
    EXPECT_LE(growth, length + (1u << 20));
    const TiXmlAttribute* value = document->FirstChildElement()->FirstChildElement()->FirstAttribute();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->ValueStr().size(), length + 1);
    EXPECT_TRUE(value->ValueStr() == std::string(length, 'v') + "&");
}

// A text a peer sent is read into no tree of more than a bounded part of it: past 256 KiB of what
// TinyXML would read into nodes of its own (its long attribute values aside, which are moved into
// the tree), a text of 64 KiB or more is refused before anything of it is copied; what TinyXML
// does not read (after where it stops) does not count, and a shorter text is read as it stands.
TEST(XmlLongValues, AReceivedTextIsReadIntoNoTreeOfMoreThanItsBoundedMarkup) {
    const std::string l(70000, 'v');
    const auto repeated = [](const std::string& piece, size_t bytes) {
        std::string text;
        while (text.size() < bytes) {
            text += piece;
        }
        return text;
    };
    struct case_t {
        const char* name;
        std::string text;
        bool refused;  // for its markup
    };
    const case_t cases[] = {
        {"long values and little markup", "<r><a v=\"" + l + "\"><b w=\"&amp;" + l + "\" /></a></r>", false},
        {"many small elements", "<r>" + repeated("<a/>", 300 * 1024) + "</r>", true},
        {"many short values", "<r>" + repeated("<a v=\"short\"/>", 300 * 1024) + "</r>", true},
        {"element text", "<r>" + std::string(300 * 1024, 't') + "</r>", true},
        {"an unclosed element's text", "<r>" + std::string(300 * 1024, 't'), true},
        {"a broken UTF-8 sequence under a declaration",
         "<?xml version=\"1.0\" ?><a v=\"\xC3" + std::string(300 * 1024, 'v') + "\" />", true},
        {"small elements after where TinyXML stops", "<a v=\"x\" />x" + repeated("<a/>", 300 * 1024), false},
        {"not XML", std::string(300 * 1024, 'A'), false},
        {"a short text of small elements", "<r>" + repeated("<a/>", 60 * 1024) + "</r>", false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.refused) {
            EXPECT_TRUE(xmlpp::SerializeDocument(xmlpp::ParseReceivedDocumentIgnoringErrors(c.text)) ==
                        xmlpp::SerializeDocument(xmlpp::ParseDocumentIgnoringErrors(c.text)));
            continue;
        }
        std::string failure;
        size_t growth = 0;
        {
            test_support::allocation_watch_t watch;
            try {
                xmlpp::ParseReceivedDocumentIgnoringErrors(c.text);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            growth = watch.peak_growth();
        }
        const std::string size = std::to_string(c.text.size());
        EXPECT_EQ(
            failure.substr(0, failure.find('\n')),
            "XML error: [The text of " + size + " bytes holds " + size +
                " bytes besides its long attribute values, more than the 262144 that a received text may "
                "hold.]. Error code: [1].");
        EXPECT_LT(growth, 64u * 1024);
    }
}
