// digest::digests_array_t: the digests of the consecutive blocks of a disk or file, a fixed
// number of digests of one fixed size stored back to back, each with its digest type code.
// It is copied (Clone), compared, and written to and read from a stream:
//
//   auto array = boost::make_shared<digest::digests_array_t>(16, block_count);
//   array->SetDigestAt(0, alglib::calc::calc_md5_digest(block, block_size));
//   digest::WriteDigestsArray(stream, array);
//   boost::shared_ptr<digest::digests_array_t> back = digest::ReadDigestsArray(stream);
//
// Forms: uniform (every element has the one common type, unset until the first element is
// stored and then read as 0) or mixed (a type per element); an array turns mixed the first time
// an element of another type is stored, and stays so. Storage kind (the stream form's 2 bits):
// 0 uniform with no common type or type 0, 1 uniform with another type, 2 mixed.
//
// Stream form (little-endian, no gaps): a 4-byte header (bits 0-29 the digest size, bits 30-31
// the storage kind), the 4-byte count, for kind 1 the common type byte, for kind 2 one type byte
// per element, then the elements' bytes.
//
// Locking: SetDigestAt, GetDigestAt and CompareDigestAt take the array's lock, so threads may
// store and read different elements at once; every other operation takes none and runs while
// no other thread writes to the array.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/crypto/openssl/digest_value.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace digest {

// What the block digest builders need of an array: storing one element.
class IEditableDigestsArray {
public:
    virtual ~IEditableDigestsArray();
    virtual void SetDigestAt(uint64_t index, const digest_value_t& value) = 0;
};

class digests_array_t : public IEditableDigestsArray {
public:
    // `count` elements of `digest_size` bytes, zero, in the uniform form without common type.
    // A failed allocation (a product beyond memory, or beyond 64 bits) is rethrown with the
    // message line "Cannot allocate memory for the digests array. Digest size: [%1]. Digests
    // count: [%2].".
    digests_array_t(uint64_t digest_size, uint64_t count);
    ~digests_array_t() override;
    digests_array_t(const digests_array_t&) = delete;
    digests_array_t& operator=(const digests_array_t&) = delete;

    uint64_t GetDigestSize() const { return digest_size_; }
    uint64_t GetCount() const { return count_; }
    uint64_t GetOffsetOf(uint64_t index) const { return index * digest_size_; }

    // Copies the value's bytes into element `index` and records its type. Throws
    // exc::runtime_exc_t "Cannot set the value of a digests array element, because size of an
    // array element and the specified are different. Specified: [%1]. Required: [%2]." or
    // "Cannot set the value of a digests array element, because element index is out of
    // array's range. Element index: [%1]. Array size: [%2].".
    void SetDigestAt(uint64_t index, const digest_value_t& value) override;
    // `value` becomes a copy of element `index` with the element's type. An index at or above
    // the count: "Cannot get the value of a digests array element, because element index is
    // out of array's range. Element index: [%1]. Array size: [%2].".
    void GetDigestAt(uint64_t index, digest_value_t& value) const;
    // Whether `value` has the digest size, the element's type and its bytes. An index at or
    // above the count: "Cannot compare an element of digests array with the specified digest:
    // out or range error occured. Element index: [%1]. Array size: [%2].".
    bool CompareDigestAt(uint64_t index, const digest_value_t& value) const;
    // Uniform: the common type (0 while unset) for any index. Mixed: the element's type; an index
    // outside: "digests_array_t::GetDigestTypeAt(): digest id [%1] is out of bounds".
    uint8_t GetDigestTypeAt(uint64_t index) const;
    // Records a type for element `index` as SetDigestAt does, the bytes untouched. In the mixed
    // form an index outside the elements raises std::out_of_range.
    void SetDigestTypeAt(uint64_t index, uint8_t type);
    // Copies elements 0 to n - 1 of `source` (bytes and types) to first to first + n - 1.
    // "Cannot replace items (%1-%2) because size of the digests array is too small (%3) " when
    // first + n passes this array's count (%3) or n the source's (%3 its count); "Cannot replace
    // items in the digests array because sizes of digests are different (%1, %2)." for another
    // digest size.
    void ReplaceItems(uint64_t first, uint64_t n, const digests_array_t& source);
    // A new array with the same elements, types and form.
    boost::shared_ptr<digests_array_t> Clone() const;

    uint8_t GetStorageKind() const;
    // The bytes of the stream form.
    uint64_t GetSerializedSize() const;

    // Equal digest sizes, counts and bytes, and every element of the same type.
    bool operator==(const digests_array_t& other) const;
    bool operator!=(const digests_array_t& other) const { return !(*this == other); }

private:
    friend void WriteDigestsArray(io::io_dev_redirector_t& stream,
                                  const boost::shared_ptr<digests_array_t>& array);
    friend boost::shared_ptr<digests_array_t> ReadDigestsArray(io::io_dev_redirector_t& stream);
    struct unfilled_t {};
    // The size and count of a stream form whose bytes are still to come: no storage yet.
    digests_array_t(uint64_t digest_size, uint64_t count, unfilled_t);

    void check_index(uint64_t index, const char* message) const;
    void record_type(uint64_t index, uint8_t type);

    // Guards the elements' bytes and types during SetDigestAt, GetDigestAt, CompareDigestAt.
    mutable boost::mutex lock_;
    const uint64_t digest_size_;
    const uint64_t count_;
    std::vector<unsigned char> data_;
    // Mixed form only: one type per element.
    std::vector<uint8_t> types_;
    bool uniform_ = true;
    // Uniform form only; unset until the first element is stored.
    boost::optional<uint8_t> common_type_;
};

// Writes the stream form. A digest size of 2^30 or more, or a count beyond 32 bits, throws the
// cast error "Unable to cast value from [%1] to [%2]. Value: [%3]" (exc::CRuntimeExcWithStack);
// the types and the bytes go in pieces of at most 32 MiB, each in full. Every failure gets the
// trace line "Unable to serialize digests array.". `array` must not be null. The device form
// wraps `dev` in a binary stream.
void WriteDigestsArray(io::io_dev_redirector_t& stream, const boost::shared_ptr<digests_array_t>& array);
void WriteDigestsArray(const boost::shared_ptr<io::io_dev_t>& dev,
                       const boost::shared_ptr<digests_array_t>& array);

// Reads the stream form into a new array. The types and the bytes come in pieces of at most
// 32 MiB, each in full (a short piece raises the read_exact error with the bytes of that piece);
// the stated size and count reserve nothing before their bytes arrive: the storage grows with
// them, at most 1 MiB ahead. Kind 3 throws "Unexpected digest array type [3]". Every failure
// gets the trace line "Unable to unserialize digests array.".
boost::shared_ptr<digests_array_t> ReadDigestsArray(io::io_dev_redirector_t& stream);
boost::shared_ptr<digests_array_t> ReadDigestsArray(const boost::shared_ptr<io::io_dev_t>& dev);

}  // namespace digest
