// exc::CNotImplExc: an implementation does not support an operation of its interface (the
// non-blocking write of the traffic encrypters, server name indication as a TLS server, an
// exception deserializer that can only rethrow).
//
//   throw exc::CNotImplExc("CSslContext", "SetServerName");
//   // what(): "Method CSslContext::SetServerName is not implemented."
//
// Clone and raise are the base's: a stored copy comes back as a plain exc::exc_base_t.
#pragma once

#include <string>

#include "CommonLib/errors/exc_base.h"

namespace exc {

class CNotImplExc : public exc_base_t {
public:
    // One message line: "Method %1 is not implemented." with the method name.
    explicit CNotImplExc(const std::string& method);
    // One message line: "Method %1::%2 is not implemented." with the class and method names.
    CNotImplExc(const std::string& class_name, const std::string& method);
    CNotImplExc(const CNotImplExc&) = default;
    CNotImplExc& operator=(const CNotImplExc&) = default;
    ~CNotImplExc() override;

    CNotImplExc& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }
};

}  // namespace exc
