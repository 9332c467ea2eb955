// exc::std_exception_serializer_t: the blob kind of any standard exception (id 0): the payload
// is the exception's what() text as a length-prefixed string. It is rebuilt as an
// exc::runtime_exc_t with that text as its one message line and code 0.
//
// Stateless; any thread.
#pragma once

#include "CommonLib/errors/exception_type_serializer.h"

namespace exc {

class std_exception_serializer_t : public exception_type_serializer_t, public exception_type_deserializer_t {
public:
    // Accepts every standard exception.
    exception_payload_t serialize(const std::exception& e) const override;
    // Read the string (the buffer reader's errors for a damaged payload), then throw / return
    // the exc::runtime_exc_t.
    [[noreturn]] void rethrow(const exception_payload_t& payload) const override;
    boost::shared_ptr<exc_base_t> Deserialize(const exception_payload_t& payload) const override;
};

}  // namespace exc
