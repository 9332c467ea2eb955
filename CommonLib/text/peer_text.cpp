#include "CommonLib/text/peer_text.h"

namespace util {

std::string peer_text(const std::string& text) {
    if (text.size() <= kPeerTextShown) {
        return text;
    }
    size_t end = kPeerTextShown;
    // Back to the first byte of the character the cut falls in.
    for (size_t back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
        --end;
    }
    return text.substr(0, end) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace util
