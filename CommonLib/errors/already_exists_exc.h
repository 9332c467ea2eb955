// exc::CAlreadyExistsExc: the remote side of a channel acknowledged with its already-exists
// code; the text is the one the remote sent.
//
//   throw exc::CAlreadyExistsExc(remote_text);   // "File already exists: [<remote_text>]"
//
// A clone keeps the class and the path; raise is the base's. The path is not part of the
// byte form.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace exc {

class CAlreadyExistsExc : public exc_base_t {
public:
    // Stores the text as the path; one message line "File already exists: [%1]" built with
    // format_message, errno kept.
    explicit CAlreadyExistsExc(const std::string& path);
    CAlreadyExistsExc(const CAlreadyExistsExc&) = default;
    CAlreadyExistsExc& operator=(const CAlreadyExistsExc&) = default;
    ~CAlreadyExistsExc() override;

    boost::shared_ptr<exc_base_t> clone() const override;

    const std::string& path() const { return path_; }

    CAlreadyExistsExc& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }

private:
    std::string path_;
};

}  // namespace exc
