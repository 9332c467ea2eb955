// exc::CTimeIsOutExc: a wait exceeded its time-out (for example waiting for a child process).
// It keeps its class through clone and raise, so a handler for CTimeIsOutExc catches it also
// after it was stored and raised again in another thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace exc {

class CTimeIsOutExc : public exc_base_t {
public:
    // One message line.
    explicit CTimeIsOutExc(const std::string& message);
    CTimeIsOutExc(const CTimeIsOutExc&) = default;
    CTimeIsOutExc& operator=(const CTimeIsOutExc&) = default;
    ~CTimeIsOutExc() override;

    boost::shared_ptr<exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    CTimeIsOutExc& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }
};

}  // namespace exc
