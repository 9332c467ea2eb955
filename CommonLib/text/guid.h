// guid::guid_t: the one identifier type of the system (RPC session types and connections,
// share records, message values, XML attributes). Three fixed forms:
// - text: braced lower-case "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}" (ToAString / ToString);
// - exchange layout: the Microsoft GUID memory layout, Data1, Data2 and Data3 little-endian,
//   then Data4 (ToBytes / FromBytes); every byte-oriented exchange of a GUID uses it;
// - ordering: by the 16 internal bytes (RFC 4122 order, libuuid's uuid_compare), which is
//   the order of the lower-case texts, not of the exchange bytes.
//
//   const guid::guid_t id = guid::guid_t::Create();
//   const guid::guid_t parsed("{A1B2C3D4-E5F6-A7B8-C9D0-E1F2A3B4C5D6}");
//   std::vector<unsigned char> wire;
//   parsed.ToBytes(wire);   // d4 c3 b2 a1 f6 e5 b8 a7 c9 d0 e1 f2 a3 b4 c5 d6
//
// A plain value of exactly 16 bytes (RFC 4122 order, as libuuid's uuid_t); the default value
// is the null GUID. No shared state: any thread may create, parse and print GUIDs
// (generation uses libuuid's process-wide random source). One object is not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/errors/format_arg.h"

// The 16-byte Microsoft GUID structure: Data1, Data2, Data3 in host byte order, then Data4.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    unsigned char Data4[8];
};

namespace guid {

class guid_t {
public:
    static constexpr size_t kSize = 16;

    // The null GUID (16 zero bytes).
    guid_t();
    guid_t(const guid_t& other) = default;
    guid_t& operator=(const guid_t& other) = default;
    // From the structure: Data1, Data2, Data3 stored big-endian in bytes 0-3, 4-5, 6-7, Data4
    // in 8-15, so both forms print the same text.
    guid_t(const GUID& value);  // implicit: both are the same identifier
    // Null, then FromAString(text); a bad text throws as FromAString does (no object results).
    explicit guid_t(const std::string& text);

    static guid_t FromGUID(const GUID& value);
    // A new generated GUID (random-based; time-based when the random device cannot be
    // opened). A failure gets the message line "Failed to create GUID.".
    static guid_t Create();
    // Replaces the bytes with a new generated GUID; returns this object. A failure gets the
    // message line "Failed to create GUID.".
    guid_t& Generate();
    void Clear();
    bool IsNull() const;

    // By the ordering of the file comment.
    bool operator==(const guid_t& other) const;
    bool operator!=(const guid_t& other) const;
    bool operator<(const guid_t& other) const;
    bool operator>(const guid_t& other) const;

    // 36 characters: groups of 8, 4, 4, 4 and 12 lower-case hex digits separated by "-".
    // A failure gets the message line "Failed to convert GUID to AString.".
    std::string ToAStringNoBraces() const;
    // The same between "{" and "}" (38 characters); same failure line.
    std::string ToAString() const;
    // ToAString; the form a GUID argument of a formatted message shows.
    std::string ToString() const;
    // The braced text as wide text (util::mb_to_wide). A failure gets the message line
    // "Failed to convert GUID to WString.".
    std::wstring ToWString() const;

    // Parses the text into this GUID; on failure this GUID keeps its previous value.
    // When the text has more than one character, a leading "{" and then a trailing "}" are
    // removed independently ("{x", "x}" and "{x}" all lose them); the rest must be exactly the
    // 36-character form (digits in either case) - no blanks, no 32-digit form. A text that is
    // not raises exc::CRuntimeExcWithStack "Failed to convert [%1] to UUID." (%1 the text as
    // given); every failure gets the trace line "Failed to convert AString to GUID.".
    void FromAString(const std::string& text);
    // util::wide_to_mb, then FromAString; a failure gets the message line
    // "Failed to convert WString to GUID.".
    void FromWString(const std::wstring& text);
    // The parsed GUID, or the null GUID when the text does not parse: then the warning
    // "Failed to convert [%1] to UUID. Empty UUID is returned." with the exception's text is
    // written on the general log section. Never throws for a bad text.
    static guid_t FromAStringOrNull(const std::string& text);

    // The exchange layout into `out`, resized to exactly 16 bytes.
    void ToBytes(std::vector<char>& out) const;
    void ToBytes(std::vector<unsigned char>& out) const;
    // The exchange / raw (internal, RFC 4122) layout into `size` bytes at `out`. A size other
    // than 16 raises exc::CRuntimeExcWithStack
    // "Failed to compose GUID value: invalid size of the specified data (%1)." (%1 the size).
    void ToBytesChecked(void* out, size_t size) const;
    void ToRawBytesChecked(void* out, size_t size) const;
    // A new GUID from `size` bytes of the exchange / raw layout. A size other than 16 raises
    // exc::CRuntimeExcWithStack "Failed to parse GUID value: invalid size of the specified data (%1).".
    static guid_t FromBytes(const void* data, size_t size);
    static guid_t FromRawBytes(const void* data, size_t size);
    // The structure (the reverse of guid_t(const GUID&)).
    GUID ToGUID() const;

private:
    unsigned char bytes_[kSize];
};

}  // namespace guid

// A GUID argument of a formatted message shows guid_t::ToString(); a failing conversion shows
// as "[Cannot format argument. Exception: ...]" through format_arg.
template <>
struct format_arg_traits<guid::guid_t> {
    static std::string to_text(const guid::guid_t& value) { return value.ToString(); }
};
