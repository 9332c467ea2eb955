// crypto::CKeySetId: the 16-byte name of a key set, an opaque value compared and copied as raw
// bytes. Key sets, repair records, the runtime key store and the crypto processing policy refer
// to key sets by it; texts show it as 32 lower-case hex digits, byte 0 first:
//
//   const crypto::CKeySetId id = crypto::CKeySetId::FromString("000102030405060708090a0b0c0d0e0f");
//   id.ToString();   // "000102030405060708090a0b0c0d0e0f"
//
// Ids travel as boost::shared_ptr<CKeySetId>, so "no id" is either an empty pointer or the null
// id (16 zero bytes); IsSameKeySetId and KeySetIdPtrLess treat both alike where that matters.
//
// Binary form (the key set id record), little-endian: u32 16, then the 16 bytes.
//
// Immutable; shared freely between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace crypto {

struct SRawKeySetId {
    uint8_t bytes[16] = {};
};

class CKeySetId {
public:
    static constexpr size_t kSize = sizeof(SRawKeySetId);

    // The null id.
    constexpr CKeySetId() = default;
    explicit CKeySetId(const SRawKeySetId& raw) : raw_(raw) {}

    const SRawKeySetId& GetRaw() const { return raw_; }
    const uint8_t* GetData() const { return raw_.bytes; }

    // 32 lower-case hex digits, two per byte, high nibble first.
    std::string ToString() const;
    // Parses 16 pairs of hex digits (either case), each as strtoul with base 16 does; characters
    // after the 32nd are ignored. A pair strtoul does not consume whole (a bad digit, or the text
    // ends inside or before it) raises exc::runtime_exc_t "Cannot decode keyset id from string
    // '%1' at location %2." (%2 the pair's first position).
    static CKeySetId FromString(const std::string& text);
    // The bytes of a 16-byte vector. Another length raises exc::runtime_exc_t "Cannot initialize
    // keyset id by blob: unexpected length of the blob '%1' ( expected: '%2')." for the first
    // form and "... '%1' (expected: '%2')." for the second (%1 the length, %2 16).
    static CKeySetId FromBlob(const std::vector<unsigned char>& bytes);
    static CKeySetId FromBlob(const cnt::array_t<char>& bytes);
    // FromBlob in a new shared id; the pointer forms give an empty pointer for an empty one.
    static boost::shared_ptr<CKeySetId> MakeShared(const std::vector<unsigned char>& bytes);
    static boost::shared_ptr<CKeySetId> MakeShared(const cnt::array_t<char>& bytes);
    static boost::shared_ptr<CKeySetId> MakeShared(
        const boost::shared_ptr<std::vector<unsigned char>>& bytes);
    static boost::shared_ptr<CKeySetId> MakeShared(const boost::shared_ptr<cnt::array_t<char>>& bytes);
    // A new shared null id.
    static boost::shared_ptr<CKeySetId> MakeNullShared();

    // All 16 bytes zero.
    bool IsNull() const;

    // The bytes compared as unsigned bytes (memcmp order).
    bool operator<(const CKeySetId& other) const;
    bool operator==(const CKeySetId& other) const;
    bool operator!=(const CKeySetId& other) const { return !(*this == other); }

    // Writes the id record (exact transfers).
    void Serialize(io::io_dev_redirector_t& stream) const;
    // The same over a plain byte device, through a binary stream over it.
    void Serialize(io::IWriteOnlyDev& dev) const;
    // Reads an id record. A length other than 16 raises exc::runtime_exc_t "Serialized size of
    // the SRawKeySetId is unexpected (%1). Expected size: '16'." (%1 signed); a short field the
    // read_exact error. Every failure gets the trace line "Failed to deserialize keyset.".
    static boost::shared_ptr<CKeySetId> Deserialize(io::io_dev_redirector_t& stream);
    // The same over a plain byte device, through a binary stream over it.
    static boost::shared_ptr<CKeySetId> Deserialize(io::IReadOnlyDev& dev);

private:
    SRawKeySetId raw_;
};

// The process-wide null id, zero from program start.
inline constexpr CKeySetId kNullKeySetId{};

// Equality of shared ids: a side is "no id" when its pointer is empty or its id is null; two
// sides without an id are equal, one without and one with are not, otherwise the bytes decide.
bool IsSameKeySetId(const boost::shared_ptr<CKeySetId>& a, const boost::shared_ptr<CKeySetId>& b);

// Order of shared ids (for ordered containers): an empty pointer before any id, two empty
// pointers not less than each other, otherwise CKeySetId::operator<.
struct KeySetIdPtrLess {
    bool operator()(const boost::shared_ptr<CKeySetId>& a, const boost::shared_ptr<CKeySetId>& b) const;
};

}  // namespace crypto
