// digest::digest_value_t: one digest and the code of the algorithm that made it, a small value
// copied freely. Digests of up to 16 bytes (MD5, BLAKE3-128) live inside the object, longer
// ones (SHA-256) in a heap array the value owns.
//
//   digest::digest_value_t value(16, digest::kDigestTypeMd5);   // 16 zero bytes
//   std::memcpy(value.GetData(), bytes, 16);
//   alglib::calc::digest_to_hex(value);                           // "00AB..."
//
// Sizes and capacities go up to 16,777,215 bytes (the 24-bit length field); a larger size is
// refused. A value has no lock: one thread at a time builds or reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace digest {

// The digest type codes.
constexpr uint8_t kDigestTypeMd5 = 0;         // "md5": the MD5 engine; every value of 16 raw bytes
constexpr uint8_t kDigestTypeBlake3_128 = 1;  // "blake3_128"
constexpr uint8_t kDigestTypeUuid = 2;        // "uuid": named only
constexpr uint8_t kDigestTypeSha256 = 3;      // "sha256"
constexpr uint8_t kDigestTypeEmpty = 15;      // "empty": a default or cleared value

// The largest size the 24-bit length field holds.
constexpr uint64_t kMaxDigestSize = 0xFFFFFF;

// The raw bytes of an MD5 digest.
using md5_bytes_t = std::array<unsigned char, 16>;

class digest_value_t {
public:
    // Size 0, type 15.
    digest_value_t();
    // `size` zero bytes of type `type` (inline up to 16 bytes, else a heap array of capacity
    // `size`). A size above kMaxDigestSize throws exc::runtime_exc_t "Digest size is too
    // large: [%1]. Maximum: [16777215].".
    digest_value_t(uint64_t size, uint8_t type);
    // The 16 bytes, type 0 ("md5").
    explicit digest_value_t(const md5_bytes_t& bytes);
    // The type and the bytes; the copy of a heap value of 16 bytes or less is inline.
    digest_value_t(const digest_value_t& other);
    // Null gives an empty value, otherwise a copy of *other.
    explicit digest_value_t(const digest_value_t* other);
    // Releases what the target holds, then copies; assigning a value to itself does nothing.
    digest_value_t& operator=(const digest_value_t& other);
    // Null empties the target, otherwise as the copy assignment.
    digest_value_t& operator=(const digest_value_t* other);
    ~digest_value_t();

    // Releases the heap array, zeroes the storage: size 0, type 15. Never throws.
    void Clear();

    uint64_t GetSize() const;
    // The first digest byte; callers keep every index below GetSize().
    unsigned char* GetData();
    const unsigned char* GetData() const;
    const unsigned char* GetDataEnd() const { return GetData() + GetSize(); }
    unsigned char* GetDataAt(uint64_t index) { return GetData() + index; }
    const unsigned char* GetDataAt(uint64_t index) const { return GetData() + index; }
    uint8_t GetType() const { return static_cast<uint8_t>(word_ >> 24); }
    bool IsEmpty() const { return GetSize() == 0; }
    explicit operator bool() const { return !IsEmpty(); }
    // Whether the bytes live inside the object. A heap value stays on the heap when it shrinks
    // (its capacity never does); only a copy of it is inline again.
    bool IsInline() const { return length_field() <= kInlineSize; }

    // Changes the size to `size`, keeping the leading bytes; bytes that come into view are zero.
    // A size above kMaxDigestSize throws as the (size, type) constructor does, changing nothing.
    void Resize(uint64_t size);

    // The 16 bytes of a value of size 16 (any type); another size throws exc::runtime_exc_t
    // "Invalid md5 digest size: %1".
    md5_bytes_t ToMd5Bytes() const;

    // Equal sizes, types and bytes.
    bool operator==(const digest_value_t& other) const;
    bool operator!=(const digest_value_t& other) const { return !(*this == other); }
    // The smaller size first; equal sizes by their bytes as unsigned bytes; the type takes no part.
    bool operator<(const digest_value_t& other) const;

private:
    static constexpr uint32_t kInlineSize = 16;

    uint32_t length_field() const { return word_ & 0xFFFFFFu; }
    void set_word(uint32_t length, uint8_t type) { word_ = (length & 0xFFFFFFu) | (uint32_t{type} << 24); }
    void set_length_field(uint32_t length) { set_word(length, GetType()); }
    // The heap form's two 64-bit fields inside the storage.
    unsigned char* heap_data() const;
    void set_heap(unsigned char* data, uint64_t size);
    void set_heap_size(uint64_t size);
    void release_heap();
    void copy_from(const digest_value_t& other);

    // Inline: the digest bytes. Heap: the array pointer, then the 64-bit size.
    alignas(8) unsigned char storage_[16];
    // Length in the low 24 bits (inline: the size; heap: the capacity), type in the high 8.
    uint32_t word_;
};

// "md5", "blake3_128", "uuid", "sha256", "empty"; another code throws exc::runtime_exc_t
// "Unknown digest type [%1]" (%1 the code in decimal).
const char* GetDigestTypeName(uint8_t type);

}  // namespace digest

namespace alglib {
namespace calc {

// Two upper-case hexadecimal digits per byte, high nibble first, no separators ("00ABFF");
// an empty value gives "".
std::string digest_to_hex(const digest::digest_value_t& value);

}  // namespace calc
}  // namespace alglib
