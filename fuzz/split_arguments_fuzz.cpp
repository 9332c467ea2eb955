// Argument lines and lists cut by the splitting functions (command lines of tools, option
// values): the arguments of a line, joined with one blank, split into the same arguments;
// chunks put together give the text back.
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/string_split.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    // This one byte drives three later calls: its low bit is the flag of str_split, its value the
    // chunk size, its remainder by 3 the last argument of parse_integer_list. A byte of 7 gives
    // true, chunks of at most 7 bytes, and 10.
    const uint8_t chunk = in.byte();
    const std::string separator = in.piece();
    const std::string text = in.rest();

    try {
        const std::vector<std::string> args = util::split_arguments(text);
        std::string joined;
        for (const std::string& arg : args) {
            KAVOR_FUZZ_CHECK(!arg.empty());
            // The blank is left out only while joined is empty, which means "first argument" only
            // because no argument is empty, as checked above.
            joined += (joined.empty() ? "" : " ") + arg;
        }
        KAVOR_FUZZ_CHECK(util::split_arguments(joined) == args);
    } catch (const exc::exc_base_t&) {
    }

    std::vector<std::string> parts;
    try {
        util::str_split_quoted(text, parts);
    } catch (const exc::exc_base_t&) {
    }

    // A split that threw may have left some parts behind.
    parts.clear();
    util::str_split(text, separator, parts, (chunk & 1) != 0);
    std::string before;
    std::string after;
    (void)util::str_split_once_nocase(text, separator, before, after);
    (void)util::str_split_and_trim(text, separator, " \t");
    parts.clear();
    try {
        util::str_split_nocase(text, separator, parts);
        KAVOR_FUZZ_CHECK(!parts.empty());
    } catch (const exc::exc_base_t&) {
        // An empty separator is the one accepted reason for a refusal; with any other, even an
        // empty text must give a part.
        KAVOR_FUZZ_CHECK(separator.empty());
    }

    std::vector<std::string> chunks;
    try {
        util::str_split_chunks(text, chunk, chunks);
        std::string whole;
        for (const std::string& c : chunks) {
            KAVOR_FUZZ_CHECK(!c.empty() && c.size() <= chunk);
            whole += c;
        }
        KAVOR_FUZZ_CHECK(whole == text);
    } catch (const exc::exc_base_t&) {
        // Size 0 may be refused; a size from 1 to 255 must not be.
        KAVOR_FUZZ_CHECK(chunk == 0);
    }

    (void)util::parse_integer_list(text, chunk % 3 == 0 ? 0 : (chunk % 3 == 1 ? 10 : 16));
    return 0;
}
