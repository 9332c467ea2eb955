/*
 * Sends the outcome of an operation over a stream and reads it back, as a 32-bit code, low byte
 * first. Code -1 stands alone; the negative codes -2, -3 and -4 are followed by a message with its
 * length, and -4 puts an error code before that length. Sending goes through write_negative and
 * receiving through read_negative, so a change to the layout must be made in both. The receiving
 * functions differ in how they hand over a refusal: as an exception, an error object or plain
 * text.
 */
#include "CommonLib/streams/ack_codes.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/already_exists_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/remote_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"

namespace {

// These values travel on the wire, so both ends must agree on them.
constexpr int32_t kPositive = -1;
constexpr int32_t kNegative = -2;
constexpr int32_t kAlreadyExists = -3;
constexpr int32_t kNegativeWithCode = -4;
constexpr int32_t kNegativeWaitMs = 2000;

void write_i32(io::io_dev_redirector_t& stream, int32_t value) {
    // Shifting the unsigned form is well defined for negative values: -4 is 0xFFFFFFFC and goes
    // out as FC FF FF FF.
    const uint32_t bits = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                    static_cast<unsigned char>(bits >> 16),
                                    static_cast<unsigned char>(bits >> 24)};
    io::write_exact(stream, bytes, sizeof bytes);
}

int32_t read_i32(io::io_dev_redirector_t& stream) {
    unsigned char bytes[4];
    io::read_exact(stream, bytes, sizeof bytes);
    // Each byte is widened to uint32_t first; otherwise it would promote to int, and a high byte
    // of 0x80 or more would not fit after the shift by 24.
    return static_cast<int32_t>(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
                                (uint32_t{bytes[3]} << 24));
}

// `error_code` must be given exactly when `code` is -4, because the reader expects the extra four
// bytes only then. Code -2 with the message "no" takes 10 bytes: 4 for the code, 4 for the length,
// 2 for the text.
void write_negative(io::io_dev_redirector_t& stream, int32_t code, const std::string& message,
                    const int32_t* error_code) {
    write_i32(stream, code);
    if (error_code != nullptr) {
        write_i32(stream, *error_code);
    }
    const uint32_t length = range_cast<uint32_t>(message.size());
    write_i32(stream, static_cast<int32_t>(length));
    // An empty message is sent as a length of 0 with nothing after it.
    if (length != 0) {
        io::write_exact(stream, message.data(), length);
    }
}

void send_rethrowing(io::io_dev_redirector_t& stream, int32_t code, const std::string& message) {
    try {
        write_negative(stream, code, message, nullptr);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to send negative acknowledge.", e);
    }
}

void send_logging(io::io_dev_redirector_t& stream, int32_t code, const std::string& message,
                  const int32_t* error_code, const ack_sleep_t& sleep) noexcept {
    try {
        write_negative(stream, code, message, error_code);
        // Reached only when the whole message was written; a failed send is logged without
        // waiting. An exception from `sleep` is logged under the same text.
        sleep(kNegativeWaitMs);
    } catch (const std::exception& e) {
        logging::dmn_section().error_with_exception("Failed to send negative acknowledge.", e);
    }
}

// What follows a negative code, read into `text` (and `error_code` for -4).
void read_negative(io::io_dev_redirector_t& stream, int32_t code, std::string& text, int32_t& error_code) {
    // Other codes leave `error_code` as the caller set it.
    if (code == kNegativeWithCode) {
        error_code = read_i32(stream);
    }
    io::read_length_prefixed_string(stream, text);
}

// Builds the error without throwing it, so that TryReceiveAck can hand it back through its
// parameter.
boost::shared_ptr<exc::exc_base_t> make_error(int32_t code, const std::string& text, int32_t error_code) {
    if (code == kAlreadyExists) {
        return boost::make_shared<exc::CAlreadyExistsExc>(text);
    }
    if (code == kNegativeWithCode) {
        return boost::make_shared<exc::CRemoteExc>(text, error_code);
    }
    return boost::make_shared<exc::CRemoteExc>(text);
}

// Callers test this before read_negative, since what follows an unknown code cannot be
// interpreted.
bool is_negative(int32_t code) {
    return code == kNegative || code == kAlreadyExists || code == kNegativeWithCode;
}

}  // namespace

void SendPositiveAck(io::io_dev_redirector_t& stream) {
    try {
        write_i32(stream, kPositive);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to send positive acknowledge.", e);
    }
}

void SendNegativeAck(io::io_dev_redirector_t& stream, const std::string& message) {
    send_rethrowing(stream, kNegative, message);
}

void SendNegativeAckAndWait(io::io_dev_redirector_t& stream, const std::string& message,
                            const ack_sleep_t& sleep) {
    // If sending throws, the wait is skipped and the exception reaches the caller.
    send_rethrowing(stream, kNegative, message);
    sleep(kNegativeWaitMs);
}

void SendAlreadyExistsAck(io::io_dev_redirector_t& stream, const std::string& message) {
    send_rethrowing(stream, kAlreadyExists, message);
}

void SendNegativeAckFromException(io::io_dev_redirector_t& stream, const std::string& message,
                                  const ack_sleep_t& sleep) noexcept {
    send_logging(stream, kNegative, message, nullptr, sleep);
}

void SendNegativeAckWithCode(io::io_dev_redirector_t& stream, const std::string& message, int32_t error_code,
                             const ack_sleep_t& sleep) noexcept {
    send_logging(stream, kNegativeWithCode, message, &error_code, sleep);
}

// Returns normally only for -1. A refusal is read to its end before the throw, while an unknown
// code throws with only its four bytes consumed.
void ReceiveAck(io::io_dev_redirector_t& stream) {
    const int32_t code = read_i32(stream);
    if (code == kPositive) {
        return;
    }
    if (!is_negative(code)) {
        throw exc::runtime_exc_t("Unknown acknowledge code: [%1].", code);
    }
    std::string text;
    int32_t error_code = 0;
    read_negative(stream, code, text, error_code);
    if (code == kAlreadyExists) {
        throw exc::CAlreadyExistsExc(text);
    }
    throw exc::CRemoteExc(text, error_code);
}

// `error` is assigned only when the result is false. An unknown code or a failed read throws
// instead of returning false.
bool TryReceiveAck(io::io_dev_redirector_t& stream, boost::shared_ptr<exc::exc_base_t>& error) {
    const int32_t code = read_i32(stream);
    if (code == kPositive) {
        return true;
    }
    if (!is_negative(code)) {
        throw exc::runtime_exc_t("Unknown acknowledge code: [%1].", static_cast<uint32_t>(code));
    }
    std::string text;
    int32_t error_code = 0;
    read_negative(stream, code, text, error_code);
    error = make_error(code, text, error_code);
    return false;
}

// An unknown code is reported through `text` rather than thrown, but a failing read still throws.
// `error_code` is written only for -4, so the caller should initialise it; on success neither
// output is touched.
bool ReceiveAckText(io::io_dev_redirector_t& stream, std::string& text, int32_t& error_code) {
    const int32_t code = read_i32(stream);
    if (code == kPositive) {
        return true;
    }
    if (!is_negative(code)) {
        text = format_message("Unknown acknowledge code: [%1].", code);
        return false;
    }
    read_negative(stream, code, text, error_code);
    return false;
}
