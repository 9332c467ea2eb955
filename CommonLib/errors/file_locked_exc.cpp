#include "CommonLib/errors/file_locked_exc.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/threads/file_lockers_report.h"

namespace exc {

file_locked_exc_t::file_locked_exc_t(const std::string& path) : path_(path) {
    std::string text = format_positional("File [%1] is locked.", path);
    const std::string report = util::TryGetFileLockersReport(path);
    if (!report.empty()) {
        text += "\n" + report;
    }
    add_message(text);
}

file_locked_exc_t::~file_locked_exc_t() = default;

boost::shared_ptr<exc_base_t> file_locked_exc_t::clone() const {
    return boost::make_shared<file_locked_exc_t>(*this);
}

}  // namespace exc
