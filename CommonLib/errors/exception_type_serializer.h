// The two halves of one kind of exception blob: a serializer turns an exception of its kind
// into the kind's payload, a deserializer rebuilds the exception from such a payload. The
// registry exc::exception_serializers_t (exception_serializers.h) pairs them with kind ids;
// implementations usually derive from both.
//
//   class my_serializer_t : public exc::exception_type_serializer_t,
//                           public exc::exception_type_deserializer_t { ... };
//   registry.add(boost::make_shared<my_serializer_t>(), boost::make_shared<my_serializer_t>());
//
// Implementations hold no state, so one object serves any number of threads.
#pragma once

#include <exception>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace exc {

class exc_base_t;

// The payload of an exception blob: the bytes after the 4-byte kind id.
using exception_payload_t = boost::shared_ptr<cnt::array_t<char>>;

class exception_type_serializer_t {
public:
    virtual ~exception_type_serializer_t() = default;
    // The payload of `e`, or an empty pointer when `e` is not of this serializer's kind.
    virtual exception_payload_t serialize(const std::exception& e) const = 0;
};

class exception_type_deserializer_t {
public:
    virtual ~exception_type_deserializer_t() = default;
    // Throws the exception rebuilt from `payload`; never returns. A damaged payload raises the
    // buffer reader's error instead (buf_reader.h).
    [[noreturn]] virtual void rethrow(const exception_payload_t& payload) const = 0;
    // The exception rebuilt from `payload` as a heap object. A deserializer that can only
    // rethrow keeps this default, which raises exc::CNotImplExc
    // ("Method exception_type_deserializer_t::Deserialize is not implemented.").
    virtual boost::shared_ptr<exc_base_t> Deserialize(const exception_payload_t& payload) const;
};

}  // namespace exc
