// posix::errno_exc_t: the exception every wrapper of a failed POSIX call throws. It carries
// the errno value; its first message line is the C library's text for the value, the second
// (when given) the caller's message:
//
//   const int fd = ::open(path.c_str(), O_RDONLY);
//   if (fd < 0) {
//       throw posix::errno_exc_t("POSIX: Failed to open file [%1].", path, errno);
//   }
//   // what(): "No such file or directory\nPOSIX: Failed to open file [/tmp/x]."
//
// The code is always the last constructor argument and never changes afterwards (a derived
// class that builds late sets it once through init); errno is unchanged across the
// constructors. The byte form is the base's: lines, trace info and events travel, the code
// does not. Building an object keeps no shared state (strerror_r into a buffer per call), so
// any thread may build one; an object belongs to one thread at a time.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace posix {

// The C library's text for `code` (GNU strerror_r into a zeroed 256-byte buffer), or
// "POSIX error: " and the decimal code when the library gives none.
std::string get_errno_text(int code);

class errno_exc_t : public exc::exc_base_t {
public:
    // One message line: the errno text.
    explicit errno_exc_t(int code);
    // Two message lines: the errno text, then `message`.
    errno_exc_t(const std::string& message, int code);
    // Two message lines: the errno text, then format_positional(format, a1 [, a2 [, a3]])
    // ("%1" to "%3"; "{}" is no placeholder here, a "%N" beyond the arguments stays as
    // written). Numbers are turned into text by the caller.
    errno_exc_t(const std::string& format, const std::string& a1, int code);
    errno_exc_t(const std::string& format, const std::string& a1, const std::string& a2, int code);
    errno_exc_t(const std::string& format, const std::string& a1, const std::string& a2,
                const std::string& a3, int code);

    errno_exc_t(const errno_exc_t&) = default;
    errno_exc_t& operator=(const errno_exc_t&) = default;
    ~errno_exc_t() override;

    // Copy / throw as errno_exc_t, code kept, so a handler for errno_exc_t still catches an
    // exception raised again through a base reference.
    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    int get_error_code() const { return code_; }

    errno_exc_t& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }

protected:
    // No lines, code 0: for a derived class that completes the object with init().
    errno_exc_t();
    // On an already built object, what the (message, code) constructor does: stores `code`,
    // then appends the errno text and `message`. errno is kept.
    void init(const std::string& message, int code);

private:
    // Appends the errno text and, when not null, the message as the second line.
    void append_lines(const std::string* message);

    int code_;
};

// Reads the calling thread's errno first, then throws errno_exc_t built from that code alone.
[[noreturn]] void throw_last_errno();

// Throws errno_exc_t built from `code` alone. Also the error action that the descriptor waits
// (descriptor_poll.h) are given, as std::function<void(int)>(posix::throw_errno).
[[noreturn]] void throw_errno(int code);

}  // namespace posix
