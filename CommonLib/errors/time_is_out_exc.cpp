/*
 * Makes copies of the time-out exception keep their class, both when stored through clone and when
 * thrown by raise.
 */
#include "CommonLib/errors/time_is_out_exc.h"

#include <boost/make_shared.hpp>

namespace exc {

CTimeIsOutExc::CTimeIsOutExc(const std::string& message) : exc_base_t(message) {}

CTimeIsOutExc::~CTimeIsOutExc() = default;

boost::shared_ptr<exc_base_t> CTimeIsOutExc::clone() const {
    return boost::make_shared<CTimeIsOutExc>(*this);
}

void CTimeIsOutExc::raise() const {
    throw CTimeIsOutExc(*this);
}

}  // namespace exc
