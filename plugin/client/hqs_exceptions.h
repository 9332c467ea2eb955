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

class CHqsSideExc : public exc::exc_base_t {
public:
    explicit CHqsSideExc(const std::string& text);
    CHqsSideExc(const CHqsSideExc&) = default;
    CHqsSideExc& operator=(const CHqsSideExc&) = default;
    ~CHqsSideExc() override;

    // The server's text as it came (without trace lines added later).
    const std::string& text() const { return text_; }

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    class CSerializer : public exc::exception_type_deserializer_t, public exc::exception_type_serializer_t {
    public:
        // The payload of a CHqsSideExc (or a class derived from it); empty for any other
        // exception. A text of 4 GiB or more raises the cast error
        // "Unable to cast value from [m] to [j]. Value: [%3]".
        exc::exception_payload_t serialize(const std::exception& e) const override;
        // Throws a CHqsSideExc with the payload's text; a payload that ends early raises the
        // length-prefixed string reader's error instead. Deserialize stays the base's.
        [[noreturn]] void rethrow(const exc::exception_payload_t& payload) const override;
    };

private:
    std::string text_;
};

class CHqsStreamExc : public exc::exc_base_t {
public:
    explicit CHqsStreamExc(const std::string& text);
    CHqsStreamExc(const CHqsStreamExc&) = default;
    CHqsStreamExc& operator=(const CHqsStreamExc&) = default;
    ~CHqsStreamExc() override;

    const std::string& text() const { return text_; }

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    // As CHqsSideExc::CSerializer, for CHqsStreamExc.
    class CSerializer : public exc::exception_type_deserializer_t, public exc::exception_type_serializer_t {
    public:
        exc::exception_payload_t serialize(const std::exception& e) const override;
        [[noreturn]] void rethrow(const exc::exception_payload_t& payload) const override;
    };

private:
    std::string text_;
};

}  // namespace exceptions
}  // namespace plug_common
