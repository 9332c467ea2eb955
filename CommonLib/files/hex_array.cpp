#include "CommonLib/files/hex_array.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/integer_parsing.h"

namespace util {

boost::shared_ptr<cnt::array_t<char>> hex_to_array(const std::string& text) {
    const boost::shared_ptr<cnt::array_t<char>> result =
        boost::make_shared<cnt::array_t<char>>(text.size() / 2 + 2, '\0');
    size_t index = 0;
    size_t position = 0;
    while (position < text.size()) {
        if (text[position] == ' ') {
            ++position;
            continue;
        }
        const size_t taken = position + 1 < text.size() ? 2 : 1;
        const long value = str_to_long(text.substr(position, taken), 16);
        // Each group takes two characters except the last, so the size above always fits;
        // the test keeps a later change from writing past the end.
        if (index >= result->size()) {
            throw exc::runtime_exc_t(
                "Out of the array bound. Index of the requested array element: [%1]. Array size: [%2].",
                index, result->size());
        }
        (*result)[index++] = static_cast<char>(value & 0xFF);
        position += taken;
    }
    return result;
}

}  // namespace util
