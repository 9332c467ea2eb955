// The "&" that TinyXML would drop, found before it parses (xml_tree.cpp's parses). TinyXML
// 2.6.2 decodes references in element text and attribute values, and a "&" that starts none
// ("a & b", "&foo;") it drops without an error: "<g>a & b</g>" reads as "a  b", and
// "<g>& ></g>" prints as "<g> &gt;</g>", which reads as ">", so such a text changes at every
// load and save. Written as "&amp;" first, such a "&" is kept as written:
//
//   keep_stray_ampersands("<g>a & b</g>");       // "<g>a &amp; b</g>"
//   keep_stray_ampersands("<g><![CDATA[&]]></g>");  // none: CDATA is taken as it stands
//
// Not for other callers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/optional.hpp>

namespace xmlpp {
namespace detail {

// The text (up to its first zero byte, where TinyXML stops) with every "&" that TinyXML would
// drop from the element text or attribute value it reads written as "&amp;"; none when there is
// no such "&". The scan follows TinyXML's own reading (its nodes, its references, the encoding
// it takes from a byte order mark or the first declaration) and leaves alone what that reading
// takes as it stands (comments, CDATA, processing instructions and other "<!...>" nodes,
// unquoted attribute values), declarations (TinyXML prints their items as they stand, so a
// "&amp;" there would not read back either), and whatever follows where TinyXML stops. A text with a
// broken UTF-8 sequence (a lead byte without its continuation bytes) that TinyXML may read in
// UTF-8 (one that begins with a byte order mark or holds "<?xml"), where that reading would part
// from the scan's, is left as it is; without those TinyXML reads byte by byte, as the scan does.
// A numeric reference beyond Unicode
// (above U+10FFFF), which TinyXML would read as nothing or as another character, so that the
// text changes at its next save, raises exc::exc_base_t "XML error: [A character reference
// names no Unicode character: &#x200000;.]. Error code: [1]." (the reference cut to 32 bytes).
// Pure; safe in any thread.
boost::optional<std::string> keep_stray_ampersands(const std::string& text);

// A text whose long attribute values were taken out before TinyXML reads it: in the skeleton
// each one's place (between its quotes) holds `marker` and its index in `values`.
struct hollowed_text_t {
    std::string skeleton;
    std::vector<std::string> values;
    std::string marker;
};
// The text (up to its first zero byte) with every quoted attribute value of an element that is
// `min_length` bytes or longer as written taken out: into `values` goes the value as TinyXML
// reads it (references decoded, a "&" that starts none kept as keep_stray_ampersands keeps it),
// in room no larger than its written length, so that a tree made from the skeleton and given the values
// back holds each once, where TinyXML's own reading grows it a character at a time. The scan is
// the one of keep_stray_ampersands, which collects nothing of the text's length here. None when
// there is no such value, for a text with a broken UTF-8 sequence that TinyXML may read in UTF-8,
// and a value with a numeric reference to a character outside ASCII (which
// TinyXML reads by the encoding) stays in the skeleton. The marker is new for every text.
//
// What TinyXML would read of the text, as the scan finds it: up to where it stops (the end when it
// stops inside a node), and of that, what is left once the long values are taken out (the
// markers, and the values that stay, not counted). The whole text for both when the scan does not
// hold for it.
struct text_reading_t {
    size_t read = 0;
    size_t markup = 0;
};
// `reading`, when given, gets the text's; when its markup passes `max_markup`, nothing is taken
// out (none). A numeric reference beyond Unicode raises keep_stray_ampersands' error.
boost::optional<hollowed_text_t> hollow_long_values(const std::string& text, size_t min_length,
                                                    size_t max_markup = static_cast<size_t>(-1),
                                                    text_reading_t* reading = nullptr);

}  // namespace detail
}  // namespace xmlpp
