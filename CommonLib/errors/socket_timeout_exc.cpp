#include "CommonLib/errors/socket_timeout_exc.h"

#include <boost/make_shared.hpp>

namespace exc {

socket_timeout_exc_t::socket_timeout_exc_t(const std::string& message) : runtime_exc_t(message) {}

socket_timeout_exc_t::~socket_timeout_exc_t() = default;

boost::shared_ptr<exc_base_t> socket_timeout_exc_t::clone() const {
    return boost::make_shared<socket_timeout_exc_t>(*this);
}

void socket_timeout_exc_t::raise() const {
    throw socket_timeout_exc_t(*this);
}

}  // namespace exc
