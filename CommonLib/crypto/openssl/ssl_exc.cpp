/*
 * Builds an exception whose first line comes from the OpenSSL error queue, with the caller's text
 * added after it. Every constructor first sets up the errno guard, then pops one queued error,
 * then adds its own message, and that order fixes the order of the lines.
 */
#include "CommonLib/crypto/openssl/ssl_exc.h"

#include <openssl/err.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"

namespace crypto {
namespace openssl {

CSslExc::CSslExc() {
    exc::errno_guard_t keep;
    AddOldestQueuedError();
}

CSslExc::CSslExc(const std::string& message) {
    exc::errno_guard_t keep;
    AddOldestQueuedError();
    add_message(message);
}

CSslExc::CSslExc(const std::string& format, const std::string& argument) {
    exc::errno_guard_t keep;
    AddOldestQueuedError();
    add_message(format_message(format, argument));
}

CSslExc::CSslExc(const std::string& format, const std::string& argument1, const std::string& argument2) {
    exc::errno_guard_t keep;
    AddOldestQueuedError();
    add_message(format_message(format, argument1, argument2));
}

CSslExc::~CSslExc() = default;

boost::shared_ptr<exc::exc_base_t> CSslExc::clone() const {
    return boost::make_shared<CSslExc>(*this);
}

void CSslExc::raise() const {
    // Throws by this class's own type, so raising through a base reference does not slice the
    // exception.
    throw CSslExc(*this);
}

std::string CSslExc::FormatErrorCode(int32_t code) {
    exc::errno_guard_t keep;
    char text[256] = {};
    // OpenSSL's codes are unsigned 32-bit values; a code with the top bit set arrives here
    // negative and must not be sign-extended on its way back.
    ERR_error_string_n(static_cast<unsigned long>(static_cast<uint32_t>(code)), text, sizeof(text));
    // The number is printed signed while the text uses the unsigned value: 0xFFFFFFFF appears as
    // [-1].
    return "SSL error, code: [" + std::to_string(code) + "]." + text;
}

void CSslExc::AddErrorCode(int32_t code) {
    add_message(FormatErrorCode(code));
}

void CSslExc::AddOldestQueuedError() {
    // ERR_get_error removes the entry it returns, so a second exception built right after names
    // the next error, or code 0.
    const unsigned long code = ERR_get_error();
    add_message(FormatErrorCode(static_cast<int32_t>(static_cast<uint32_t>(code))));
}

}  // namespace openssl
}  // namespace crypto
