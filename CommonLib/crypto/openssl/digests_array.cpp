/*
 * Keeps count_ digests of one size side by side in data_, and writes them to and reads them from a
 * stream. Types are stored compactly: while all elements share one type, common_type_ holds it; at
 * the first differing type record_type switches to one entry per element in types_, and it never
 * switches back. The setters and ReplaceItems record types through record_type, and
 * GetDigestTypeAt hides which form is in use. GetStorageKind turns the form into the code that
 * WriteDigestsArray puts in the header and ReadDigestsArray uses to restore it.
 */
#include "CommonLib/crypto/openssl/digests_array.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <boost/thread/lock_guard.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/exact_transfer.h"

namespace digest {

namespace {

// The largest piece of the types and of the bytes written or read at once.
constexpr uint64_t kMaxPiece = 32 * 1024 * 1024;
// The header's bits 0-29: the digest size.
constexpr uint32_t kDigestSizeBits = 30;
// 2^30, the first size that no longer fits; minus one, it is the mask that cuts the size out of a
// header.
constexpr uint64_t kDigestSizeLimit = uint64_t{1} << kDigestSizeBits;

void write_in_pieces(io::io_dev_redirector_t& stream, const unsigned char* bytes, uint64_t size) {
    for (uint64_t done = 0; done < size;) {
        const uint64_t piece = std::min(kMaxPiece, size - done);
        io::write_exact(stream, bytes + done, piece);
        done += piece;
    }
}

// Reads `size` bytes whose count came from the stream into `bytes` in pieces of at most 32 MiB,
// each in full. The storage grows only as the bytes arrive (read_exact_in_pieces asks the
// device for at most 1 MiB at a time), its capacity at most doubling and never beyond `size`;
// a short piece raises the read_exact error for that piece, as one exact read of it would.
template <typename Byte>
void read_in_pieces(io::io_dev_redirector_t& stream, std::vector<Byte>& bytes, uint64_t size) {
    bytes.clear();
    for (uint64_t done = 0; done < size;) {
        const uint64_t piece = std::min(kMaxPiece, size - done);
        io::read_exact_in_pieces(stream, piece, [&](uint64_t in_piece, uint64_t n) -> void* {
            const uint64_t end = done + in_piece + n;
            if (bytes.capacity() < end) {
                // For 100 MiB arriving 1 MiB at a time into an empty vector, the requested
                // capacities are 1, 2, 4 and so on to 64 MiB, then 100 instead of 128.
                bytes.reserve(std::min(size, std::max<uint64_t>(bytes.capacity() * 2, end)));
            }
            bytes.resize(end);
            // The address is taken after reserve and resize, since either may move the storage.
            return bytes.data() + done + in_piece;
        });
        done += piece;
    }
}

}  // namespace

IEditableDigestsArray::~IEditableDigestsArray() = default;

digests_array_t::digests_array_t(uint64_t digest_size, uint64_t count)
    : digest_size_(digest_size), count_(count) {
    try {
        uint64_t bytes = 0;
        // The product is checked because a wrapped one would allocate too little: 2^32 digests of
        // 2^32 bytes come to 2^64, which wraps to 0. The exception thrown here is caught below, so
        // it gets the same message as a failed allocation.
        if (__builtin_mul_overflow(digest_size, count, &bytes) || bytes > data_.max_size()) {
            throw std::bad_array_new_length();
        }
        data_.resize(bytes);
    } catch (const std::exception& e) {
        exc::rethrow_with_message(
            "Cannot allocate memory for the digests array. Digest size: [%1]. Digests count: [%2].",
            std::to_string(digest_size), std::to_string(count), e);
    }
}

// Records the dimensions but leaves data_ and types_ empty, so the array is not usable until
// ReadDigestsArray has filled it.
digests_array_t::digests_array_t(uint64_t digest_size, uint64_t count, unfilled_t)
    : digest_size_(digest_size), count_(count) {}

digests_array_t::~digests_array_t() = default;

void digests_array_t::check_index(uint64_t index, const char* message) const {
    if (index >= count_) {
        throw exc::runtime_exc_t(message, index, count_);
    }
}

void digests_array_t::SetDigestAt(uint64_t index, const digest_value_t& value) {
    boost::lock_guard<boost::mutex> guard(lock_);
    // Size and index are both checked before anything is written, so a refused call leaves bytes
    // and type as they were.
    if (value.GetSize() != digest_size_) {
        throw exc::runtime_exc_t(
            "Cannot set the value of a digests array element, because size of an array element and the "
            "specified are "
            "different. Specified: [%1]. Required: [%2].",
            value.GetSize(), digest_size_);
    }
    check_index(
        index,
        "Cannot set the value of a digests array element, because element index is out of array's range. "
        "Element index: [%1]. Array size: [%2].");
    if (digest_size_ != 0) {
        std::memcpy(data_.data() + GetOffsetOf(index), value.GetData(), digest_size_);
    }
    record_type(index, value.GetType());
}

void digests_array_t::GetDigestAt(uint64_t index, digest_value_t& value) const {
    boost::lock_guard<boost::mutex> guard(lock_);
    check_index(
        index,
        "Cannot get the value of a digests array element, because element index is out of array's range. "
        "Element index: [%1]. Array size: [%2].");
    digest_value_t element(digest_size_, GetDigestTypeAt(index));
    if (digest_size_ != 0) {
        std::memcpy(element.GetData(), data_.data() + GetOffsetOf(index), digest_size_);
    }
    value = element;
}

bool digests_array_t::CompareDigestAt(uint64_t index, const digest_value_t& value) const {
    boost::lock_guard<boost::mutex> guard(lock_);
    check_index(
        index,
        "Cannot compare an element of digests array with the specified digest: out or range error occured. "
        "Element index: [%1]. Array size: [%2].");
    // A different size or type is a plain mismatch, not an error; only a bad index throws. Equal
    // sizes also keep the memcmp below within value's bytes.
    if (value.GetSize() != digest_size_ || value.GetType() != GetDigestTypeAt(index)) {
        return false;
    }
    return digest_size_ == 0 ||
           std::memcmp(data_.data() + GetOffsetOf(index), value.GetData(), digest_size_) == 0;
}

// Takes no lock, because GetDigestAt and CompareDigestAt call it while holding lock_, and a
// boost::mutex cannot be locked twice by one thread. While no type has been recorded the answer is
// MD5.
uint8_t digests_array_t::GetDigestTypeAt(uint64_t index) const {
    if (uniform_) {
        return common_type_.value_or(kDigestTypeMd5);
    }
    if (index >= types_.size()) {
        throw exc::runtime_exc_t("digests_array_t::GetDigestTypeAt(): digest id [%1] is out of bounds",
                                 index);
    }
    return types_[index];
}

void digests_array_t::SetDigestTypeAt(uint64_t index, uint8_t type) {
    record_type(index, type);
}

// The first type recorded becomes the type of every element: setting type 3 at index 0 of three
// makes all of them read as 3. Setting type 1 at index 2 then builds the entries 3, 3, 1. It takes
// no lock, as SetDigestAt already holds it.
void digests_array_t::record_type(uint64_t index, uint8_t type) {
    if (!uniform_) {
        types_.at(index) = type;
        return;
    }
    if (!common_type_) {
        common_type_ = type;
        return;
    }
    if (*common_type_ == type) {
        return;
    }
    // The first element of another type: every element gets an entry of its own, for good.
    std::vector<uint8_t> types(count_, *common_type_);
    types.at(index) = type;
    // The entries are built in a local vector and swapped in last, so a throw from the allocation
    // or from at() leaves the array in its old form.
    types_.swap(types);
    uniform_ = false;
    common_type_.reset();
}

void digests_array_t::ReplaceItems(uint64_t first, uint64_t n, const digests_array_t& source) {
    static const char kTooSmall[] =
        "Cannot replace items (%1-%2) because size of the digests array is too small (%3) ";
    // Written as a subtraction so that a wrapping first + n cannot slip past the check. With 10
    // elements, first 8 and n 3 are refused because 3 > 2, while first 10 with n 0 passes.
    if (first > count_ || n > count_ - first) {
        throw exc::runtime_exc_t(kTooSmall, first, first + n, count_);
    }
    if (source.digest_size_ != digest_size_) {
        throw exc::runtime_exc_t(
            "Cannot replace items in the digests array because sizes of digests are different (%1, %2).",
            digest_size_, source.digest_size_);
    }
    // The source must hold the n elements it gives.
    if (n > source.count_) {
        throw exc::runtime_exc_t(kTooSmall, first, first + n, source.count_);
    }
    if (n * digest_size_ != 0) {
        std::memmove(data_.data() + GetOffsetOf(first), source.data_.data(), n * digest_size_);
    }
    for (uint64_t i = 0; i < n; ++i) {
        record_type(first + i, source.GetDigestTypeAt(i));
    }
}

boost::shared_ptr<digests_array_t> digests_array_t::Clone() const {
    boost::shared_ptr<digests_array_t> copy(new digests_array_t(digest_size_, count_));
    std::copy(data_.begin(), data_.end(), copy->data_.begin());
    copy->types_ = types_;
    copy->uniform_ = uniform_;
    copy->common_type_ = common_type_;
    return copy;
}

// Kind 0 means all MD5 and needs no type byte, kind 1 is one other shared type, kind 2 a type for
// each element. An array once switched to entries stays kind 2, even if all its types become equal
// again.
uint8_t digests_array_t::GetStorageKind() const {
    if (!uniform_) {
        return 2;
    }
    return common_type_.value_or(kDigestTypeMd5) == kDigestTypeMd5 ? 0 : 1;
}

uint64_t digests_array_t::GetSerializedSize() const {
    const uint8_t kind = GetStorageKind();
    // The 8 is the header and the count, four bytes each. Three SHA-256 digests sharing their type
    // take 8 + 96 + 1 = 105 bytes.
    return 8 + data_.size() + (kind == 1 ? 1 : 0) + (kind == 2 ? types_.size() : 0);
}

bool digests_array_t::operator==(const digests_array_t& other) const {
    if (digest_size_ != other.digest_size_ || count_ != other.count_ || data_ != other.data_) {
        return false;
    }
    if (uniform_ && other.uniform_) {
        // Going through GetDigestTypeAt lets an array with no recorded type equal one recorded as
        // MD5; with no elements the types do not matter.
        return count_ == 0 || GetDigestTypeAt(0) == other.GetDigestTypeAt(0);
    }
    // Either form: the same type for every element, whichever way each array keeps it.
    for (uint64_t i = 0; i < count_; ++i) {
        if (GetDigestTypeAt(i) != other.GetDigestTypeAt(i)) {
            return false;
        }
    }
    return true;
}

void WriteDigestsArray(io::io_dev_redirector_t& stream, const boost::shared_ptr<digests_array_t>& array) {
    try {
        // The header keeps the size in 30 bits: a larger one would overwrite the kind.
        if (array->GetDigestSize() >= kDigestSizeLimit) {
            exc::throw_cast_error<uint64_t, uint32_t>(array->GetDigestSize());
        }
        // Both conversions come before the first write, so one that throws leaves the stream
        // untouched.
        const uint32_t digest_size = range_cast<uint32_t>(array->GetDigestSize());
        const uint32_t count = range_cast<uint32_t>(array->GetCount());
        const uint8_t kind = array->GetStorageKind();
        const uint32_t header = digest_size | (uint32_t{kind} << kDigestSizeBits);
        io::write_exact(stream, &header, sizeof header);
        io::write_exact(stream, &count, sizeof count);
        if (kind == 1) {
            // Kind 1 is returned only when a type other than MD5 is recorded, so common_type_ has
            // a value here.
            const uint8_t type = *array->common_type_;
            io::write_exact(stream, &type, sizeof type);
        } else if (kind == 2) {
            write_in_pieces(stream, array->types_.data(), array->types_.size());
        }
        write_in_pieces(stream, array->data_.data(), array->data_.size());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to serialize digests array.", e);
    }
}

void WriteDigestsArray(const boost::shared_ptr<io::io_dev_t>& dev,
                       const boost::shared_ptr<digests_array_t>& array) {
    io::binary_stream_tt stream(dev);
    WriteDigestsArray(stream, array);
}

boost::shared_ptr<digests_array_t> ReadDigestsArray(io::io_dev_redirector_t& stream) {
    try {
        uint32_t header = 0;
        uint32_t count = 0;
        io::read_exact(stream, &header, sizeof header);
        io::read_exact(stream, &count, sizeof count);
        const uint32_t kind = header >> kDigestSizeBits;
        // Two bits can hold 3, a kind that GetStorageKind never gives.
        if (kind == 3) {
            throw exc::runtime_exc_t("Unexpected digest array type [{}]", static_cast<int>(kind));
        }
        const uint64_t digest_size = header & (kDigestSizeLimit - 1);
        // At most (2^30 - 1) x (2^32 - 1) bytes: the product fits, and the storage grows as the
        // bytes come.
        boost::shared_ptr<digests_array_t> array(
            new digests_array_t(digest_size, count, digests_array_t::unfilled_t()));
        if (kind == 0) {
            // Recorded explicitly, unlike in a newly built array: setting another type on one
            // element later then changes just that element and not all of them.
            array->common_type_ = kDigestTypeMd5;
        } else if (kind == 1) {
            uint8_t type = 0;
            io::read_exact(stream, &type, sizeof type);
            array->common_type_ = type;
        } else {
            array->uniform_ = false;
            read_in_pieces(stream, array->types_, count);
        }
        read_in_pieces(stream, array->data_, digest_size * count);
        return array;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to unserialize digests array.", e);
    }
}

boost::shared_ptr<digests_array_t> ReadDigestsArray(const boost::shared_ptr<io::io_dev_t>& dev) {
    io::binary_stream_tt stream(dev);
    return ReadDigestsArray(stream);
}

}  // namespace digest
