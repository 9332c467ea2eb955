// exc::exception_serializers_t: the registry that turns an exception into an exception blob
// and a blob back into an exception, so that a failure in one process (an agent, a peer of a
// channel) is raised again with its lines and trace information where the result is awaited.
//
//   exc::exception_serializers_t registry;
//   const auto blob = registry.serialize(e);       // in the failing process
//   exc::exception_serializers_t().rethrow(blob);  // in the waiting one
//
// Blob: the kind id as 4 bytes little-endian, then the kind's payload (its length is the blob
// length minus 4). Built-in kinds, walked from the most specific when writing:
//   id 0  any standard exception   string: what()              read as exc::runtime_exc_t
//   id 1  exc::exc_base_t           the exception body          read as exc::exc_base_t
//   id 2  exc::runtime_exc_t        the body, then the code     read as exc::runtime_exc_t
//   id 3, 4  (never written)        read exactly as id 2
// The body is exc::exc_base_t's byte form: line count, each line's text and trace flag,
// property count, key and value each, event count, id and text each. The class of a derived
// exception, its thread id and the members derived classes add are not carried.
//
// Failures (exc::runtime_exc_t unless said otherwise):
//   nothing accepts the exception      "Unable to serialize exception [%1]" (%1 = what())
//   blob shorter than 4 bytes          "Exception blob is too small"
//   id unknown or without deserializer "Unknown exception type"
//   payload damaged                    the buffer reader's error with its trace line
//                                      (buf_reader.h); no length read from the blob reserves
//                                      memory before it is checked against the bytes left
//                                      and the reader's maximum data size
// An event id outside 1..7 is dropped with the warning "Unexpected trace event: [%1]. Info:
// %2." on the general log section; reading goes on.
//
// A registry holds no shared state: build one per conversion, in any thread.
#pragma once

#include <exception>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exception_type_serializer.h"
#include "CommonLib/streams/array.h"

namespace exc {

class exc_base_t;

using exception_blob_t = boost::shared_ptr<cnt::array_t<char>>;

class exception_serializers_t {
public:
    struct entry_t {
        int id = 0;
        boost::shared_ptr<exception_type_serializer_t> serializer;      // may be empty
        boost::shared_ptr<exception_type_deserializer_t> deserializer;  // may be empty
    };

    // Registers the built-in kinds 0 to 4 (see the file comment).
    exception_serializers_t();

    // Appends an entry with the next id (5 after the built-in kinds). Either may be empty.
    void add(boost::shared_ptr<exception_type_serializer_t> serializer,
             boost::shared_ptr<exception_type_deserializer_t> deserializer);

    // The blob of `e`: the last registered serializer that accepts it writes the payload.
    exception_blob_t serialize(const std::exception& e) const;
    // Throws the exception rebuilt from `blob`; never returns.
    [[noreturn]] void rethrow(const exception_blob_t& blob) const;
    // The exception rebuilt from `blob` as a heap object.
    boost::shared_ptr<exc_base_t> deserialize(const exception_blob_t& blob) const;

    const std::vector<entry_t>& entries() const { return entries_; }

private:
    // The deserializer of the blob's id and the payload after it; the failures above.
    const exception_type_deserializer_t& find(const exception_blob_t& blob,
                                              exception_payload_t& payload) const;

    std::vector<entry_t> entries_;
    int next_id_ = 0;
};

}  // namespace exc
