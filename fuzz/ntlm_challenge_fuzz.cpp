// The NTLM helper library's stand-in as a server's answer reaches it: the CHALLENGE message with
// its target name and target information, and the text conversions between the UTF-8 of its
// interface and the UTF-16LE of the messages. The library refuses with std::runtime_error; what
// it decodes is UTF-8, and a converted text converts back to the same bytes.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <utf8.h>

#include "fuzz/support/fuzz_support.h"
#include "platform/ntlm/ntlm_core.h"

namespace {

bool is_utf8(const std::string& text) {
    return utf8::is_valid(text.begin(), text.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ntlmstandin::bytes_t message(data, data + size);
    try {
        const ntlmstandin::challenge_t challenge = ntlmstandin::decode_challenge(message);
        if ((challenge.flags & ntlmstandin::kNegotiateUnicode) != 0) {
            KAVOR_FUZZ_CHECK(is_utf8(challenge.target_name));
            // The name field: length at 12, offset at 16 (checked by the decoder).
            const size_t length = message[12] | (message[13] << 8);
            const size_t offset = message[16] | (message[17] << 8) | (message[18] << 16) |
                                  (static_cast<size_t>(message[19]) << 24);
            const ntlmstandin::bytes_t field(message.begin() + offset, message.begin() + offset + length);
            KAVOR_FUZZ_CHECK(ntlmstandin::utf16le_of(challenge.target_name) == field);
        }
        try {
            const ntlmstandin::target_info_t info = ntlmstandin::decode_target_info(challenge.target_info);
            for (const std::string* name :
                 {&info.nb_computer_name, &info.nb_domain_name, &info.dns_computer_name,
                  &info.dns_domain_name, &info.dns_tree_name}) {
                KAVOR_FUZZ_CHECK(is_utf8(*name));
            }
        } catch (const std::runtime_error&) {
        }
    } catch (const std::runtime_error&) {
    }

    // The same bytes as a text of the interface, and as UTF-16LE units of a message.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const ntlmstandin::bytes_t units = ntlmstandin::utf16le_of(text);
        KAVOR_FUZZ_CHECK(ntlmstandin::utf8_of(units.data(), units.size()) == text);
    } catch (const std::runtime_error&) {
    }
    try {
        const std::string utf8 = ntlmstandin::utf8_of(data, size);
        KAVOR_FUZZ_CHECK(is_utf8(utf8));
        KAVOR_FUZZ_CHECK(ntlmstandin::utf16le_of(utf8) == message);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
