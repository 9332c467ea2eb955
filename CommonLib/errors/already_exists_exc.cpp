#include "CommonLib/errors/already_exists_exc.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"

namespace exc {

CAlreadyExistsExc::CAlreadyExistsExc(const std::string& path)
    : exc_base_t(format_message_keeping_errno("File already exists: [%1]", path)), path_(path) {}

CAlreadyExistsExc::~CAlreadyExistsExc() = default;

boost::shared_ptr<exc_base_t> CAlreadyExistsExc::clone() const {
    return boost::make_shared<CAlreadyExistsExc>(*this);
}

}  // namespace exc
