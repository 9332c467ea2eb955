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
// broken UTF-8 sequence (a lead byte without its continuation bytes), where TinyXML's reading in
// UTF-8 would part from the scan's, is left as it is. A numeric reference beyond Unicode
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
// the one of keep_stray_ampersands. None when there is no such value, for a text with a broken
// UTF-8 sequence, and a value with a numeric reference to a character outside ASCII (which
// TinyXML reads by the encoding) stays in the skeleton. The marker is new for every text.
boost::optional<hollowed_text_t> hollow_long_values(const std::string& text, size_t min_length);

}  // namespace detail
}  // namespace xmlpp
