/*
 * Carries byte strings and wide strings as a signed 32-bit count followed by the content, over two
 * kinds of stream. The count is in characters, so the wide versions double it to get bytes.
 * Reading from a serialization stream takes the whole content with one consume call, while reading
 * from a device stream collects it in a growing buffer. Either way the count's sign is checked
 * before it is used as a size.
 */
#include "CommonLib/streams/message_strings.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/serialization_stream.h"
#include "CommonLib/text/text_encoding.h"

namespace io {
namespace message {

namespace {

int32_t read_count(CSerializationStream& stream) {
    int32_t count = 0;
    stream.Read(&count, sizeof count);
    return count;
}

int32_t read_count(io_dev_redirector_t& stream) {
    int32_t count = 0;
    read_exact(stream, &count, sizeof count);
    return count;
}

// The units of `text`: the low 16 bits of each character, little-endian as the host.
std::vector<uint16_t> to_units(const std::wstring& text) {
    std::vector<uint16_t> units(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // With a 32-bit wchar_t, U+1F600 becomes 0xF600.
        units[i] = static_cast<uint16_t>(static_cast<uint32_t>(text[i]) & 0xFFFF);
    }
    return units;
}

// The caller must supply 2 * count bytes, since count is in units.
std::wstring from_units(const char* bytes, size_t count) {
    std::wstring text(count, L'\0');
    for (size_t i = 0; i < count; ++i) {
        uint16_t unit = 0;
        // Copied with memcpy because a char buffer need not be aligned for uint16_t.
        std::memcpy(&unit, bytes + 2 * i, sizeof unit);
        text[i] = static_cast<wchar_t>(unit);
    }
    return text;
}

// `size` bytes from the stream into a new byte string grown as they arrive.
std::string read_bytes(io_dev_redirector_t& stream, uint64_t size) {
    std::string bytes;
    read_exact_in_pieces(stream, size, [&](uint64_t done, uint64_t piece) {
        // Grow first, then take the address, since resize may move the buffer. With done 10 and
        // piece 5, the string grows to 15 bytes and the piece lands at offset 10.
        bytes.resize(static_cast<size_t>(done + piece));
        return &bytes[static_cast<size_t>(done)];
    });
    return bytes;
}

}  // namespace

// ---- String ----------------------------------------------------------------------------------

boost::shared_ptr<String> String::Create() {
    return boost::make_shared<String>();
}

boost::shared_ptr<String> String::Create(const std::string& value) {
    return boost::make_shared<String>(value);
}

uint32_t String::GetSize() const {
    // The 4 is the count prefix. The sum is formed in size_t and then range-checked, so an
    // oversized value raises an error instead of being cut to 32 bits.
    return range_cast<uint32_t>(value_.size() + 4);
}

void String::Write(CSerializationStream& stream) const {
    // Converted before anything is written, so a value too long for the count leaves the stream
    // untouched.
    const int32_t count = range_cast<int32_t>(value_.size());
    stream.Write(&count, sizeof count);
    stream.Write(value_.data(), count);
}

void String::Read(CSerializationStream& stream) {
    const int32_t count = read_count(stream);
    // Must come before the cast to unsigned, where -1 would turn into 18446744073709551615.
    if (count < 0) {
        throw exc::runtime_exc_t("String::Read(): Failed to read string with negative length");
    }
    const char* bytes = stream.consume(static_cast<uint64_t>(count));
    // assign copies the bytes, so the value does not rely on the stream's memory afterwards.
    value_.assign(bytes, static_cast<size_t>(count));
}

void String::Write(io_dev_redirector_t& stream) const {
    const int32_t count = range_cast<int32_t>(value_.size());
    write_exact(stream, &count, sizeof count);
    // An empty value is just its four count bytes.
    if (count > 0) {
        write_exact(stream, value_.data(), static_cast<uint64_t>(count));
    }
}

void String::Read(io_dev_redirector_t& stream) {
    const int32_t count = read_count(stream);
    if (count < 0) {
        throw exc::runtime_exc_t("String::Read(): Failed to read string with negative length");
    }
    // Replaces the value only after the whole content has arrived, so a short stream leaves the
    // old text.
    value_ = read_bytes(stream, static_cast<uint64_t>(count));
}

std::string String::ToString() const {
    return "(String) \"" + value_ + "\"";
}

// ---- WString ---------------------------------------------------------------------------------

boost::shared_ptr<WString> WString::Create() {
    return boost::make_shared<WString>();
}

boost::shared_ptr<WString> WString::Create(const std::wstring& value) {
    return boost::make_shared<WString>(value);
}

uint32_t WString::GetSize() const {
    // Widened to 64 bits before doubling; three characters give 2 * 3 + 4 = 10.
    return range_cast<uint32_t>(2 * static_cast<uint64_t>(value_.size()) + 4);
}

void WString::Write(CSerializationStream& stream) const {
    const int32_t count = range_cast<int32_t>(value_.size());
    const std::vector<uint16_t> units = to_units(value_);
    stream.Write(&count, sizeof count);
    stream.Write(units.data(), range_cast<int32_t>(2 * static_cast<uint64_t>(units.size())));
}

void WString::Read(CSerializationStream& stream) {
    const int32_t count = read_count(stream);
    if (count < 0) {
        throw exc::runtime_exc_t("WString::Read(): Failed to read string with negative length");
    }
    // The largest count, 2147483647, doubles to 4294967294, which an int32_t could not hold.
    const char* bytes = stream.consume(2 * static_cast<uint64_t>(count));
    value_ = from_units(bytes, static_cast<size_t>(count));
}

void WString::Write(io_dev_redirector_t& stream) const {
    const int32_t count = range_cast<int32_t>(value_.size());
    write_exact(stream, &count, sizeof count);
    if (count > 0) {
        const std::vector<uint16_t> units = to_units(value_);
        write_exact(stream, units.data(), 2 * static_cast<uint64_t>(units.size()));
    }
}

void WString::Read(io_dev_redirector_t& stream) {
    const int32_t count = read_count(stream);
    if (count < 0) {
        throw exc::runtime_exc_t("WString::Read(): Failed to read string with negative length");
    }
    // Collected as raw bytes first and widened afterwards, so the wide string is allocated only
    // once all its units are here.
    const std::string bytes = read_bytes(stream, 2 * static_cast<uint64_t>(count));
    value_ = from_units(bytes.data(), static_cast<size_t>(count));
}

std::string WString::ToString() const {
    return "(WString) \"" + util::wide_to_utf8(value_) + "\"";
}

}  // namespace message
}  // namespace io
