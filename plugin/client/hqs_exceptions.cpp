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

template <typename Derived>
CHqsTextExc<Derived>::CHqsTextExc(const std::string& text) : exc::exc_base_t(text), text_(text) {}

template <typename Derived>
CHqsTextExc<Derived>::~CHqsTextExc() = default;

template <typename Derived>
boost::shared_ptr<exc::exc_base_t> CHqsTextExc<Derived>::clone() const {
    return boost::make_shared<Derived>(static_cast<const Derived&>(*this));
}

template <typename Derived>
void CHqsTextExc<Derived>::raise() const {
    throw Derived(static_cast<const Derived&>(*this));
}

template <typename Derived>
exc::exception_payload_t CHqsTextExc<Derived>::CSerializer::serialize(const std::exception& e) const {
    const auto* own = dynamic_cast<const Derived*>(&e);
    return own != nullptr ? text_payload(own->text()) : exc::exception_payload_t();
}

template <typename Derived>
void CHqsTextExc<Derived>::CSerializer::rethrow(const exc::exception_payload_t& payload) const {
    throw Derived(payload_text(payload));
}

template class CHqsTextExc<CHqsSideExc>;
template class CHqsTextExc<CHqsStreamExc>;

}  // namespace exceptions
}  // namespace plug_common
