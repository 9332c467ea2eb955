#include "CommonLib/errors/remote_exc.h"

#include <boost/make_shared.hpp>

namespace exc {

CRemoteExc::CRemoteExc(const std::string& message) : exc_base_t(message) {}

CRemoteExc::CRemoteExc(const std::string& message, int code) : exc_base_t(message), code_(code) {}

CRemoteExc::~CRemoteExc() = default;

boost::shared_ptr<exc_base_t> CRemoteExc::clone() const {
    return boost::make_shared<CRemoteExc>(*this);
}

}  // namespace exc
