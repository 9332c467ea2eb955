#include "CommonLib/text/guid.h"

#include <cstring>

#include <uuid/uuid.h>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/text_encoding.h"

namespace guid {
namespace {

static_assert(sizeof(uuid_t) == guid_t::kSize, "libuuid's uuid_t is the 16 internal bytes");
static_assert(sizeof(GUID) == guid_t::kSize, "GUID is 16 bytes without padding");

// Exchange byte k comes from internal byte kExchangeOrder[k]; the table is its own inverse.
constexpr size_t kExchangeOrder[guid_t::kSize] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

void check_compose_size(size_t size) {
    if (size != guid_t::kSize) {
        throw exc::CRuntimeExcWithStack(
            "Failed to compose GUID value: invalid size of the specified data (%1).",
            util::to_string<unsigned long>(size));
    }
}

void check_parse_size(size_t size) {
    if (size != guid_t::kSize) {
        throw exc::CRuntimeExcWithStack(
            "Failed to parse GUID value: invalid size of the specified data (%1).",
            util::to_string<unsigned long>(size));
    }
}

}  // namespace

guid_t::guid_t() {
    uuid_clear(bytes_);
}

guid_t::guid_t(const GUID& value) {
    bytes_[0] = static_cast<unsigned char>(value.Data1 >> 24);
    bytes_[1] = static_cast<unsigned char>(value.Data1 >> 16);
    bytes_[2] = static_cast<unsigned char>(value.Data1 >> 8);
    bytes_[3] = static_cast<unsigned char>(value.Data1);
    bytes_[4] = static_cast<unsigned char>(value.Data2 >> 8);
    bytes_[5] = static_cast<unsigned char>(value.Data2);
    bytes_[6] = static_cast<unsigned char>(value.Data3 >> 8);
    bytes_[7] = static_cast<unsigned char>(value.Data3);
    std::memcpy(bytes_ + 8, value.Data4, sizeof value.Data4);
}

guid_t::guid_t(const std::string& text) : guid_t() {
    FromAString(text);
}

guid_t guid_t::FromGUID(const GUID& value) {
    return guid_t(value);
}

guid_t guid_t::Create() {
    guid_t result;
    result.Generate();
    return result;
}

guid_t& guid_t::Generate() {
    try {
        uuid_generate(bytes_);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to create GUID.", e);
    }
    return *this;
}

void guid_t::Clear() {
    uuid_clear(bytes_);
}

bool guid_t::IsNull() const {
    return uuid_is_null(bytes_) != 0;
}

bool guid_t::operator==(const guid_t& other) const {
    return uuid_compare(bytes_, other.bytes_) == 0;
}

bool guid_t::operator!=(const guid_t& other) const {
    return uuid_compare(bytes_, other.bytes_) != 0;
}

bool guid_t::operator<(const guid_t& other) const {
    return uuid_compare(bytes_, other.bytes_) < 0;
}

bool guid_t::operator>(const guid_t& other) const {
    return uuid_compare(bytes_, other.bytes_) > 0;
}

std::string guid_t::ToAStringNoBraces() const {
    try {
        char text[37] = {};
        uuid_unparse_lower(bytes_, text);
        return std::string(text, 36);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert GUID to AString.", e);
    }
}

std::string guid_t::ToAString() const {
    try {
        return "{" + ToAStringNoBraces() + "}";
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert GUID to AString.", e);
    }
}

std::string guid_t::ToString() const {
    return ToAString();
}

std::wstring guid_t::ToWString() const {
    try {
        return util::mb_to_wide(ToAString());
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert GUID to WString.", e);
    }
}

void guid_t::FromAString(const std::string& text) {
    try {
        std::string body(text);
        if (body.size() > 1) {
            if (body.front() == '{') {
                body.erase(0, 1);
            }
            if (!body.empty() && body.back() == '}') {
                body.pop_back();
            }
        }
        // uuid_parse checks the length (up to the first NUL), the hyphens and the digits, and
        // writes its output only for a valid text; a zero byte would hide what follows it.
        uuid_t parsed;
        if (body.find('\0') != std::string::npos || uuid_parse(body.c_str(), parsed) != 0) {
            throw exc::CRuntimeExcWithStack(format_positional("Failed to convert [%1] to UUID.", text));
        }
        uuid_copy(bytes_, parsed);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert AString to GUID.", e);
    }
}

void guid_t::FromWString(const std::wstring& text) {
    try {
        FromAString(util::wide_to_mb(text));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to convert WString to GUID.", e);
    }
}

guid_t guid_t::FromAStringOrNull(const std::string& text) {
    guid_t result;
    try {
        result.FromAString(text);
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception(
            format_positional("Failed to convert [%1] to UUID. Empty UUID is returned.", text), e);
        result.Clear();
    }
    return result;
}

void guid_t::ToBytes(std::vector<char>& out) const {
    out.resize(kSize);
    ToBytesChecked(out.data(), out.size());
}

void guid_t::ToBytes(std::vector<unsigned char>& out) const {
    out.resize(kSize);
    ToBytesChecked(out.data(), out.size());
}

void guid_t::ToBytesChecked(void* out, size_t size) const {
    check_compose_size(size);
    auto* target = static_cast<unsigned char*>(out);
    for (size_t k = 0; k < kSize; ++k) {
        target[k] = bytes_[kExchangeOrder[k]];
    }
}

void guid_t::ToRawBytesChecked(void* out, size_t size) const {
    check_compose_size(size);
    std::memcpy(out, bytes_, kSize);
}

guid_t guid_t::FromBytes(const void* data, size_t size) {
    check_parse_size(size);
    guid_t result;
    const auto* source = static_cast<const unsigned char*>(data);
    for (size_t k = 0; k < kSize; ++k) {
        result.bytes_[kExchangeOrder[k]] = source[k];
    }
    return result;
}

guid_t guid_t::FromRawBytes(const void* data, size_t size) {
    check_parse_size(size);
    guid_t result;
    std::memcpy(result.bytes_, data, kSize);
    return result;
}

GUID guid_t::ToGUID() const {
    GUID value{};
    value.Data1 = static_cast<uint32_t>(bytes_[0]) << 24 | static_cast<uint32_t>(bytes_[1]) << 16 |
                  static_cast<uint32_t>(bytes_[2]) << 8 | static_cast<uint32_t>(bytes_[3]);
    value.Data2 = static_cast<uint16_t>(bytes_[4] << 8 | bytes_[5]);
    value.Data3 = static_cast<uint16_t>(bytes_[6] << 8 | bytes_[7]);
    std::memcpy(value.Data4, bytes_ + 8, sizeof value.Data4);
    return value;
}

}  // namespace guid
