// exc::exc_base_like_serializer_t<T>: the blob kind of an exception class T of the system's
// own (T = exc::exc_base_t for id 1, exc::runtime_exc_t for ids 2 to 4). The payload is the
// exception's own byte form (exc::exc_base_t::serialize: lines, trace info, and for
// exc::runtime_exc_t the code); it is rebuilt as a T, so the class of a derived exception is
// not carried (an exc::CTimeIsOutExc comes back as an exc::exc_base_t).
//
// Stateless; any thread. Instantiated for exc::exc_base_t and exc::runtime_exc_t only.
#pragma once

#include "CommonLib/errors/exception_type_serializer.h"

namespace exc {

template <typename T>
class exc_base_like_serializer_t : public exception_type_serializer_t, public exception_type_deserializer_t {
public:
    // Accepts an exception whose dynamic type is T or derived from T.
    exception_payload_t serialize(const std::exception& e) const override;
    // A default-constructed T reads the payload (T::deserialize), then is thrown / returned;
    // a damaged payload raises the buffer reader's error and no T leaves.
    [[noreturn]] void rethrow(const exception_payload_t& payload) const override;
    boost::shared_ptr<exc_base_t> Deserialize(const exception_payload_t& payload) const override;
};

class runtime_exc_t;
extern template class exc_base_like_serializer_t<exc_base_t>;
extern template class exc_base_like_serializer_t<runtime_exc_t>;

}  // namespace exc
