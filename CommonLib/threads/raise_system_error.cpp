#include "CommonLib/threads/raise_system_error.h"

#include <cerrno>

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

namespace posix {

void raise_system_error(int error, const std::string& text) {
    throw boost::system::system_error(boost::system::error_code(error, boost::system::system_category()),
                                      text);
}

void raise_errno_error(const std::string& text) {
    raise_system_error(errno, text);
}

}  // namespace posix
