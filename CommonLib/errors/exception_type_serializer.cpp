#include "CommonLib/errors/exception_type_serializer.h"

#include "CommonLib/errors/not_impl_exc.h"

namespace exc {

boost::shared_ptr<exc_base_t> exception_type_deserializer_t::Deserialize(const exception_payload_t&) const {
    throw CNotImplExc("exception_type_deserializer_t", "Deserialize");
}

}  // namespace exc
