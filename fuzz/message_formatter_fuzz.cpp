// The message formatter over format texts that reach it from outside (exception blobs and
// remote errors carry their own formats): the engines never fail on content, a format without
// arguments stays as it is, and argument texts are inserted as they are.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/text/text_encoding.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const size_t count = in.byte() % 8;
    std::vector<std::string> args;
    for (size_t i = 0; i < count; ++i) {
        args.push_back(in.piece());
    }
    const std::string format = in.rest();

    KAVOR_FUZZ_CHECK(format_message_v(format.data(), format.size(), {}) == format);
    const std::string message = format_message_v(format.data(), format.size(), args);
    (void)message;

    std::vector<std::string_view> views(args.begin(), args.end());
    (void)format_positional(format, views.data(), views.size());
    KAVOR_FUZZ_CHECK(format_positional(format, nullptr, 0) == format);

    // One argument that is a placeholder itself is never scanned again.
    KAVOR_FUZZ_CHECK(format_message_v("%1", 2, {format}) == format);
    (void)format_message(format, 7, std::string("x"), 2.5);

    std::vector<std::wstring> wide_args;
    for (const std::string& a : args) {
        wide_args.push_back(util::utf8_to_wide_nothrow(a));
    }
    const std::wstring wide_format = util::utf8_to_wide_nothrow(format);
    (void)format_positional_w(wide_format.c_str(), wide_args);
    return 0;
}
