// exc::CRemoteExc: the remote side of a channel acknowledged with an error; the message is
// the remote's text, the code the remote's status where it sent one (0 otherwise).
//
// A clone keeps the class and the code; raise is the base's. The code is not part of the
// byte form: written and read back it is a plain exc::exc_base_t.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace exc {

class CRemoteExc : public exc_base_t {
public:
    // One message line; code 0 / the given code.
    explicit CRemoteExc(const std::string& message);
    CRemoteExc(const std::string& message, int code);
    CRemoteExc(const CRemoteExc&) = default;
    CRemoteExc& operator=(const CRemoteExc&) = default;
    ~CRemoteExc() override;

    boost::shared_ptr<exc_base_t> clone() const override;

    int get_code() const { return code_; }

    CRemoteExc& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }

private:
    int code_ = 0;
};

}  // namespace exc
