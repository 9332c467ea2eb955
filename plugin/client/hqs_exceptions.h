// The failures that the backup-server client reports with classes of their own, so that callers
// tell them from local errors:
//
//   plug_common::exceptions::CHqsSideExc    the central server answered a command with a failure
//                                           (its text); raised by the session client
//   plug_common::exceptions::CHqsStreamExc  the command stream refused a frame ("MTL command size
//                                           more than 1 GB")
//
// Each carries its text as its message line and in text(); clone and raise keep the class, so
// trace lines added on the way leave it a CHqsSideExc. Each has an exception-blob kind,
// CSerializer: the payload is a u32 length (little-endian) and the text. Nothing registers them.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/exception_type_serializer.h"

namespace plug_common {
namespace exceptions {

// What both classes are: an exception of class `Derived` that carries one text, with its
// exception-blob kind. Its members are instantiated for the two classes below only.
template <typename Derived>
class CHqsTextExc : public exc::exc_base_t {
public:
    explicit CHqsTextExc(const std::string& text);
    CHqsTextExc(const CHqsTextExc&) = default;
    CHqsTextExc& operator=(const CHqsTextExc&) = default;
    ~CHqsTextExc() override;

    // The text as it came (without trace lines added later).
    const std::string& text() const { return text_; }

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    class CSerializer : public exc::exception_type_deserializer_t, public exc::exception_type_serializer_t {
    public:
        // The payload of a `Derived` (or a class derived from it); empty for any other
        // exception. A text of 4 GiB or more raises the cast error
        // "Unable to cast value from [m] to [j]. Value: [%3]".
        exc::exception_payload_t serialize(const std::exception& e) const override;
        // Throws a `Derived` with the payload's text; a payload that ends early raises the
        // length-prefixed string reader's error instead. Deserialize stays the base's.
        [[noreturn]] void rethrow(const exc::exception_payload_t& payload) const override;
    };

private:
    std::string text_;
};

// The server's failure of a command; text() is the server's text.
class CHqsSideExc : public CHqsTextExc<CHqsSideExc> {
public:
    using CHqsTextExc<CHqsSideExc>::CHqsTextExc;
};

class CHqsStreamExc : public CHqsTextExc<CHqsStreamExc> {
public:
    using CHqsTextExc<CHqsStreamExc>::CHqsTextExc;
};

extern template class CHqsTextExc<CHqsSideExc>;
extern template class CHqsTextExc<CHqsStreamExc>;

}  // namespace exceptions
}  // namespace plug_common
