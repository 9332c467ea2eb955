#include "CommonLib/errors/runtime_exc.h"

#include <boost/make_shared.hpp>

#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"

namespace exc {

runtime_exc_t::runtime_exc_t() = default;

runtime_exc_t::runtime_exc_t(const std::string& message) : exc_base_t(message) {}

runtime_exc_t::runtime_exc_t(const char* message)
    : exc_base_t(std::string(message != nullptr ? message : "")) {}

runtime_exc_t::~runtime_exc_t() = default;

boost::shared_ptr<exc_base_t> runtime_exc_t::clone() const {
    return boost::make_shared<runtime_exc_t>(*this);
}

void runtime_exc_t::raise() const {
    throw runtime_exc_t(*this);
}

void runtime_exc_t::deserialize(CBufReader& reader) {
    // Read into a copy first: a payload that ends before the code leaves *this unchanged.
    runtime_exc_t read(*this);
    read.exc_base_t::deserialize(reader);
    read.code_ = reader.ReadInt32();
    *this = std::move(read);
}

void runtime_exc_t::serialize(cnt::CBufWriter& writer) const {
    exc_base_t::serialize(writer);
    writer.WriteInt32(code_);
}

}  // namespace exc
