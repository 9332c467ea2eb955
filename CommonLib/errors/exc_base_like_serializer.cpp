#include "CommonLib/errors/exc_base_like_serializer.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"

namespace exc {

template <typename T>
exception_payload_t exc_base_like_serializer_t<T>::serialize(const std::exception& e) const {
    const auto* own = dynamic_cast<const T*>(&e);
    if (own == nullptr) {
        return exception_payload_t();
    }
    cnt::CBufWriter writer;
    own->serialize(writer);
    return writer.GetData();
}

template <typename T>
void exc_base_like_serializer_t<T>::rethrow(const exception_payload_t& payload) const {
    T rebuilt;
    CBufReader reader(payload);
    rebuilt.deserialize(reader);
    throw rebuilt;
}

template <typename T>
boost::shared_ptr<exc_base_t> exc_base_like_serializer_t<T>::Deserialize(
    const exception_payload_t& payload) const {
    auto rebuilt = boost::make_shared<T>();
    CBufReader reader(payload);
    rebuilt->deserialize(reader);
    return rebuilt;
}

template class exc_base_like_serializer_t<exc_base_t>;
template class exc_base_like_serializer_t<runtime_exc_t>;

}  // namespace exc
