// exc::file_locked_exc_t: a file is held by another process's lock. The log-file opener
// catches it by class to try the next file name; the lock files raise it.
//
//   throw exc::file_locked_exc_t(path);
//   // what(): "File [/var/run/kavortpx.pid] is locked.\nLocked by processes:\n  [PID = 1234: kavortpx]\n"
//
// A clone keeps the class and the path; raise is the base's (a copy raised later through
// exc::exc_base_t::raise comes back as a plain exc::exc_base_t). The path is not part of the
// byte form.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace exc {

class file_locked_exc_t : public exc_base_t {
public:
    // One message line: "File [%1] is locked." with the path, followed by "\n" and the lock
    // holders report (util::TryGetFileLockersReport) when that is not empty. A report that
    // cannot be built leaves the first sentence alone; fails only on memory exhaustion.
    explicit file_locked_exc_t(const std::string& path);
    file_locked_exc_t(const file_locked_exc_t&) = default;
    file_locked_exc_t& operator=(const file_locked_exc_t&) = default;
    ~file_locked_exc_t() override;

    boost::shared_ptr<exc_base_t> clone() const override;

    const std::string& path() const { return path_; }

    file_locked_exc_t& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }

private:
    std::string path_;
};

}  // namespace exc
