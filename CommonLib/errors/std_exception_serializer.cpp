#include "CommonLib/errors/std_exception_serializer.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"

namespace exc {

namespace {

runtime_exc_t read_payload(const exception_payload_t& payload) {
    CBufReader reader(payload);
    return runtime_exc_t(reader.ReadString());
}

}  // namespace

exception_payload_t std_exception_serializer_t::serialize(const std::exception& e) const {
    cnt::CBufWriter writer;
    writer.WriteString(e.what());
    return writer.GetData();
}

void std_exception_serializer_t::rethrow(const exception_payload_t& payload) const {
    throw read_payload(payload);
}

boost::shared_ptr<exc_base_t> std_exception_serializer_t::Deserialize(
    const exception_payload_t& payload) const {
    return boost::make_shared<runtime_exc_t>(read_payload(payload));
}

}  // namespace exc
