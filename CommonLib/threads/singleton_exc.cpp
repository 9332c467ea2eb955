#include "CommonLib/threads/singleton_exc.h"

#include <boost/make_shared.hpp>

namespace util {

CSingletonIsNotInitializedExc::CSingletonIsNotInitializedExc(const std::string& message)
    : exc_base_t(message) {}

CSingletonIsNotInitializedExc::~CSingletonIsNotInitializedExc() = default;

boost::shared_ptr<exc::exc_base_t> CSingletonIsNotInitializedExc::clone() const {
    return boost::make_shared<CSingletonIsNotInitializedExc>(*this);
}

void CSingletonIsNotInitializedExc::raise() const {
    throw CSingletonIsNotInitializedExc(*this);
}

CSingletonManagerIsNotInitializedExc::CSingletonManagerIsNotInitializedExc(const std::string& message)
    : exc_base_t(message) {}

CSingletonManagerIsNotInitializedExc::~CSingletonManagerIsNotInitializedExc() = default;

boost::shared_ptr<exc::exc_base_t> CSingletonManagerIsNotInitializedExc::clone() const {
    return boost::make_shared<CSingletonManagerIsNotInitializedExc>(*this);
}

void CSingletonManagerIsNotInitializedExc::raise() const {
    throw CSingletonManagerIsNotInitializedExc(*this);
}

}  // namespace util
