// plug_common::exceptions::CPasswordDecryptExc: a stored secret that cannot be decrypted (written
// on another machine, damaged, or not machine-key text at all). One message line, "Failed to
// decrypt password"; clone and raise keep the class, so it survives trace lines and rethrows:
//
//   catch (const plug_common::exceptions::CPasswordDecryptExc&) { ask for the password again }
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace plug_common {
namespace exceptions {

class CPasswordDecryptExc : public exc::exc_base_t {
public:
    CPasswordDecryptExc();
    CPasswordDecryptExc(const CPasswordDecryptExc&) = default;
    CPasswordDecryptExc& operator=(const CPasswordDecryptExc&) = default;
    ~CPasswordDecryptExc() override;

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;
};

}  // namespace exceptions
}  // namespace plug_common
