#include "plugin/client/hqs_exceptions.h"

#include <cstdint>

#include <boost/make_shared.hpp>

#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/value_encodings.h"

namespace plug_common {
namespace exceptions {

namespace {

exc::exception_payload_t text_payload(const std::string& text) {
    io::mem_stream_tt<cnt::array_t<char>> out;
    io::write_length_prefixed_string(out, text);
    return out.get_buffer();
}

std::string payload_text(const exc::exception_payload_t& payload) {
    io::mem_stream_tt<cnt::array_t<char>> in(payload ? payload : boost::make_shared<cnt::array_t<char>>());
    std::string text;
    io::read_length_prefixed_string(in, text);
    return text;
}

}  // namespace

CHqsSideExc::CHqsSideExc(const std::string& text) : exc::exc_base_t(text), text_(text) {}

CHqsSideExc::~CHqsSideExc() = default;

boost::shared_ptr<exc::exc_base_t> CHqsSideExc::clone() const {
    return boost::make_shared<CHqsSideExc>(*this);
}

void CHqsSideExc::raise() const {
    throw CHqsSideExc(*this);
}

exc::exception_payload_t CHqsSideExc::CSerializer::serialize(const std::exception& e) const {
    const auto* side = dynamic_cast<const CHqsSideExc*>(&e);
    return side != nullptr ? text_payload(side->text()) : exc::exception_payload_t();
}

void CHqsSideExc::CSerializer::rethrow(const exc::exception_payload_t& payload) const {
    throw CHqsSideExc(payload_text(payload));
}

CHqsStreamExc::CHqsStreamExc(const std::string& text) : exc::exc_base_t(text), text_(text) {}

CHqsStreamExc::~CHqsStreamExc() = default;

boost::shared_ptr<exc::exc_base_t> CHqsStreamExc::clone() const {
    return boost::make_shared<CHqsStreamExc>(*this);
}

void CHqsStreamExc::raise() const {
    throw CHqsStreamExc(*this);
}

exc::exception_payload_t CHqsStreamExc::CSerializer::serialize(const std::exception& e) const {
    const auto* stream = dynamic_cast<const CHqsStreamExc*>(&e);
    return stream != nullptr ? text_payload(stream->text()) : exc::exception_payload_t();
}

void CHqsStreamExc::CSerializer::rethrow(const exc::exception_payload_t& payload) const {
    throw CHqsStreamExc(payload_text(payload));
}

}  // namespace exceptions
}  // namespace plug_common
