#include "CommonLib/threads/errno_exc.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/text/number_text.h"

namespace posix {
namespace {

// The GNU strerror_r returns the text (in the buffer or a static text); the XSI form an int.
// Picking by overload keeps the call right whichever the headers declare.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
    return status == 0 ? buffer : nullptr;
}

}  // namespace

std::string get_errno_text(int code) {
    std::vector<char> buffer(256, '\0');
    const char* text = strerror_result(::strerror_r(code, buffer.data(), buffer.size()), buffer.data());
    if (text != nullptr) {
        return std::string(text);
    }
    return "POSIX error: " + util::to_string(code);
}

errno_exc_t::errno_exc_t() : code_(0) {}

errno_exc_t::errno_exc_t(int code) : code_(code) {
    append_lines(nullptr);
}

errno_exc_t::errno_exc_t(const std::string& message, int code) : code_(code) {
    append_lines(&message);
}

errno_exc_t::errno_exc_t(const std::string& format, const std::string& a1, int code) : code_(code) {
    exc::errno_guard_t keep;
    const std::string message = format_positional(format, a1);
    append_lines(&message);
}

errno_exc_t::errno_exc_t(const std::string& format, const std::string& a1, const std::string& a2, int code)
    : code_(code) {
    exc::errno_guard_t keep;
    const std::string message = format_positional(format, a1, a2);
    append_lines(&message);
}

errno_exc_t::errno_exc_t(const std::string& format, const std::string& a1, const std::string& a2,
                         const std::string& a3, int code)
    : code_(code) {
    exc::errno_guard_t keep;
    const std::string message = format_positional(format, a1, a2, a3);
    append_lines(&message);
}

errno_exc_t::~errno_exc_t() = default;

void errno_exc_t::init(const std::string& message, int code) {
    code_ = code;
    append_lines(&message);
}

void errno_exc_t::append_lines(const std::string* message) {
    // The thrower may still read errno after building the exception, as after any formatted
    // exception constructor.
    exc::errno_guard_t keep;
    add_message(get_errno_text(code_));
    if (message != nullptr) {
        add_message(*message);
    }
}

boost::shared_ptr<exc::exc_base_t> errno_exc_t::clone() const {
    return boost::make_shared<errno_exc_t>(*this);
}

void errno_exc_t::raise() const {
    throw errno_exc_t(*this);
}

void throw_last_errno() {
    const int code = errno;
    throw errno_exc_t(code);
}

void throw_errno(int code) {
    throw errno_exc_t(code);
}

}  // namespace posix
