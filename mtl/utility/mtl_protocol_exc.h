// mtl::utility::CMtlProtocolExc: a peer broke the framing of the command protocol (a frame that
// announces more than the protocol allows). It keeps its class through clone and raise, and
// its serialised form is the base form followed by an extension blob that is always empty
// (the u32 0), as peers of the command protocol expect:
//
//   throw mtl::utility::CMtlProtocolExc("MTL command size more than 1 GB");
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace mtl {
namespace utility {

class CMtlProtocolExc : public exc::exc_base_t {
public:
    CMtlProtocolExc();
    // One message line.
    explicit CMtlProtocolExc(const std::string& message);
    CMtlProtocolExc(const CMtlProtocolExc&) = default;
    CMtlProtocolExc& operator=(const CMtlProtocolExc&) = default;
    ~CMtlProtocolExc() override;

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;
    // The base form, then the extension blob (u32 length and bytes; empty here). Reading
    // bounds the blob's length as the reader bounds every binary length.
    void serialize(cnt::CBufWriter& writer) const override;
    void deserialize(CBufReader& reader) override;
};

}  // namespace utility
}  // namespace mtl
