// io::message::Guid: a message value holding one GUID (the null GUID when created). Wire form:
// the 16 bytes of the exchange layout of guid::guid_t (Data1, Data2 and Data3 little-endian,
// then Data4), so "{00112233-4455-6677-8899-aabbccddeeff}" travels as
// 33 22 11 00 55 44 77 66 88 99 aa bb cc dd ee ff. Text: "(Guid) " + the braced lower-case form.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/message_data.h"
#include "CommonLib/text/guid.h"

namespace io {
namespace message {

class Guid : public IMessageData {
public:
    Guid() = default;
    explicit Guid(const guid::guid_t& value) : value_(value) {}
    Guid(const Guid&) = default;

    static boost::shared_ptr<Guid> Create();
    static boost::shared_ptr<Guid> Create(const guid::guid_t& value);

    const guid::guid_t& GetValue() const { return value_; }
    void SetValue(const guid::guid_t& value) { value_ = value; }

    uint8_t GetType() const override { return kGuid; }
    uint32_t GetSize() const override { return 16; }
    void Write(CSerializationStream& stream) const override;
    void Read(CSerializationStream& stream) override;
    void Write(io_dev_redirector_t& stream) const override;
    void Read(io_dev_redirector_t& stream) override;
    std::string ToString() const override;

private:
    guid::guid_t value_;
};

}  // namespace message
}  // namespace io
