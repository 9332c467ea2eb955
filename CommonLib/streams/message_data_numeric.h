// The fixed-size message values: integers of 8 to 64 bits, the two floating types, Boolean and
// Time, each holding one number (0 or false when created) whose wire form is its stored bytes,
// little-endian (floats as their IEEE 754 bits):
//
//   auto offset = io::message::UInt64::Create(4096);
//   offset->SetValue(offset->GetValue() + 512);
//   offset->ToString();                               // "(UInt64) 4608"
//
// Text forms after the "(Type) " prefix: integers in decimal (8-bit ones as numbers), Float32
// with 6 and Float64 with 14 decimals in fixed notation, Boolean "true" or "false", Time as 16
// lower-case hex digits. A Boolean is written 1 or 0 and read true for any non-zero byte. Time
// carries an unsigned 64-bit stamp without a unit: stored, moved and printed as a number.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/message_data.h"
#include "CommonLib/streams/serialization_stream.h"

namespace io {
namespace message {

namespace detail {
// The decimal or fixed text of a number, "true" / "false" of a bool.
std::string numeric_text(int64_t value);
std::string numeric_text(uint64_t value);
std::string numeric_text(float value);
std::string numeric_text(double value);
std::string numeric_text(bool value);
}  // namespace detail

// The common part of the fixed-size values. Derived names the class (for Create and for its
// static kTypeName and, where it differs, value_text), Code its type code; the value is kept as
// StorageType and handed out as ValueType; Size is the wire size.
template <typename Derived, uint8_t Code, typename ValueType, typename StorageType, uint32_t Size>
class CMessageDataNumeric : public IMessageData {
    static_assert(sizeof(StorageType) == Size, "the wire form is the stored bytes");

public:
    using value_type = ValueType;

    CMessageDataNumeric() = default;
    explicit CMessageDataNumeric(ValueType value) : value_(value) {}

    static boost::shared_ptr<Derived> Create() { return boost::make_shared<Derived>(); }
    static boost::shared_ptr<Derived> Create(ValueType value) { return boost::make_shared<Derived>(value); }

    ValueType GetValue() const { return value_; }
    void SetValue(ValueType value) { value_ = value; }

    uint8_t GetType() const override { return Code; }
    uint32_t GetSize() const override { return Size; }

    void Write(CSerializationStream& stream) const override {
        unsigned char bytes[Size];
        encode(bytes);
        stream.Write(bytes, Size);
    }
    void Read(CSerializationStream& stream) override {
        unsigned char bytes[Size];
        stream.Read(bytes, Size);
        decode(bytes);
    }
    void Write(io_dev_redirector_t& stream) const override {
        unsigned char bytes[Size];
        encode(bytes);
        write_exact(stream, bytes, Size);
    }
    void Read(io_dev_redirector_t& stream) override {
        unsigned char bytes[Size];
        read_exact(stream, bytes, Size);
        decode(bytes);
    }

    std::string ToString() const override {
        return std::string("(") + Derived::kTypeName + ") " + Derived::value_text(value_);
    }

    // The text after the prefix; Derived may hide it with its own.
    static std::string value_text(StorageType value) {
        if constexpr (std::is_same<StorageType, bool>::value || std::is_floating_point<StorageType>::value) {
            return detail::numeric_text(value);
        } else if constexpr (std::is_signed<StorageType>::value) {
            return detail::numeric_text(static_cast<int64_t>(value));
        } else {
            return detail::numeric_text(static_cast<uint64_t>(value));
        }
    }

private:
    // The host is little-endian (x86-64, as the wire), so the stored bytes are the wire bytes.
    void encode(unsigned char* bytes) const {
        if constexpr (std::is_same<StorageType, bool>::value) {
            bytes[0] = value_ ? 1 : 0;
        } else {
            std::memcpy(bytes, &value_, Size);
        }
    }
    void decode(const unsigned char* bytes) {
        if constexpr (std::is_same<StorageType, bool>::value) {
            value_ = bytes[0] != 0;
        } else {
            std::memcpy(&value_, bytes, Size);
        }
    }

    StorageType value_{};
};

// The unsigned 32-bit and 64-bit bases, shared by the values of those widths.
template <typename Derived, uint8_t Code>
class UInt32Generic : public CMessageDataNumeric<Derived, Code, uint32_t, uint32_t, 4> {
public:
    using CMessageDataNumeric<Derived, Code, uint32_t, uint32_t, 4>::CMessageDataNumeric;
};

template <typename Derived, uint8_t Code>
class UInt64Generic : public CMessageDataNumeric<Derived, Code, uint64_t, uint64_t, 8> {
public:
    using CMessageDataNumeric<Derived, Code, uint64_t, uint64_t, 8>::CMessageDataNumeric;
};

class Int8 : public CMessageDataNumeric<Int8, kInt8, int8_t, int8_t, 1> {
public:
    using CMessageDataNumeric<Int8, kInt8, int8_t, int8_t, 1>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "Int8";
};

class UInt8 : public CMessageDataNumeric<UInt8, kUInt8, uint8_t, uint8_t, 1> {
public:
    using CMessageDataNumeric<UInt8, kUInt8, uint8_t, uint8_t, 1>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "UInt8";
};

class Int16 : public CMessageDataNumeric<Int16, kInt16, int16_t, int16_t, 2> {
public:
    using CMessageDataNumeric<Int16, kInt16, int16_t, int16_t, 2>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "Int16";
};

class UInt16 : public CMessageDataNumeric<UInt16, kUInt16, uint16_t, uint16_t, 2> {
public:
    using CMessageDataNumeric<UInt16, kUInt16, uint16_t, uint16_t, 2>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "UInt16";
};

class Int32 : public CMessageDataNumeric<Int32, kInt32, int32_t, int32_t, 4> {
public:
    using CMessageDataNumeric<Int32, kInt32, int32_t, int32_t, 4>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "Int32";
};

class UInt32 : public UInt32Generic<UInt32, kUInt32> {
public:
    using UInt32Generic<UInt32, kUInt32>::UInt32Generic;
    static constexpr const char* kTypeName = "UInt32";
};

class Int64 : public CMessageDataNumeric<Int64, kInt64, int64_t, int64_t, 8> {
public:
    using CMessageDataNumeric<Int64, kInt64, int64_t, int64_t, 8>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "Int64";
};

class UInt64 : public UInt64Generic<UInt64, kUInt64> {
public:
    using UInt64Generic<UInt64, kUInt64>::UInt64Generic;
    static constexpr const char* kTypeName = "UInt64";
};

class Float32 : public CMessageDataNumeric<Float32, kFloat32, float, float, 4> {
public:
    using CMessageDataNumeric<Float32, kFloat32, float, float, 4>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "Float32";
};

class Float64 : public CMessageDataNumeric<Float64, kFloat64, double, double, 8> {
public:
    using CMessageDataNumeric<Float64, kFloat64, double, double, 8>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "Float64";
};

class Boolean : public CMessageDataNumeric<Boolean, kBoolean, bool, bool, 1> {
public:
    using CMessageDataNumeric<Boolean, kBoolean, bool, bool, 1>::CMessageDataNumeric;
    static constexpr const char* kTypeName = "Boolean";
};

class Time : public UInt64Generic<Time, kTime> {
public:
    using UInt64Generic<Time, kTime>::UInt64Generic;
    static constexpr const char* kTypeName = "Time";
    // 16 lower-case hex digits, no prefix: "00000000000000ff" for 255.
    static std::string value_text(uint64_t value);
};

}  // namespace message
}  // namespace io
