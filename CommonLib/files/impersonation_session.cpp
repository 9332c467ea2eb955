#include "CommonLib/files/impersonation_session.h"

#include <boost/make_shared.hpp>

namespace util {

boost::shared_ptr<stub_impersonation_session_t> create_impersonation_session() {
    return boost::make_shared<stub_impersonation_session_t>();
}

}  // namespace util
