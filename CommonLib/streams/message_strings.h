// The text values of a generic message:
// - io::message::String holds bytes (UTF-8 by custom, never converted). Wire form: i32 byte
//   count n, then the n bytes, no terminator. Text: "(String) " + the bytes in double quotes.
// - io::message::WString holds a wide string. Wire form: i32 character count n, then n u16
//   units, each the low 16 bits of a character (characters above U+FFFF are cut, not turned
//   into surrogate pairs); reading zero-extends each unit. Text: "(WString) " + its UTF-8 form
//   in double quotes.
//
//   auto path = io::message::String::Create("/mnt/share/file");
//   path->GetSize();   // 19: the count and 15 bytes
//
// Reading: a negative count raises exc::runtime_exc_t "String::Read(): Failed to read string
// with negative length" (or "WString::Read(): ...") and keeps the old value; count 0 empties
// the value. A count taken from a stream makes room only for bytes that have arrived (pieces
// of at most 1 MiB), so a peer's count alone never reserves memory; a short stream raises the
// exact-read error. Writing a value longer than an i32 count can say raises the cast error.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/message_data.h"

namespace io {
namespace message {

class String : public IMessageData {
public:
    String() = default;
    explicit String(std::string value) : value_(std::move(value)) {}
    String(const String&) = default;

    static boost::shared_ptr<String> Create();
    static boost::shared_ptr<String> Create(const std::string& value);

    std::string GetValue() const { return value_; }
    void SetValue(const std::string& value) { value_ = value; }

    uint8_t GetType() const override { return kString; }
    uint32_t GetSize() const override;
    void Write(CSerializationStream& stream) const override;
    void Read(CSerializationStream& stream) override;
    void Write(io_dev_redirector_t& stream) const override;
    void Read(io_dev_redirector_t& stream) override;
    std::string ToString() const override;

private:
    std::string value_;
};

class WString : public IMessageData {
public:
    WString() = default;
    explicit WString(std::wstring value) : value_(std::move(value)) {}
    WString(const WString&) = default;

    static boost::shared_ptr<WString> Create();
    static boost::shared_ptr<WString> Create(const std::wstring& value);

    std::wstring GetValue() const { return value_; }
    void SetValue(const std::wstring& value) { value_ = value; }

    uint8_t GetType() const override { return kWString; }
    uint32_t GetSize() const override;
    void Write(CSerializationStream& stream) const override;
    void Read(CSerializationStream& stream) override;
    void Write(io_dev_redirector_t& stream) const override;
    void Read(io_dev_redirector_t& stream) override;
    std::string ToString() const override;

private:
    std::wstring value_;
};

}  // namespace message
}  // namespace io
