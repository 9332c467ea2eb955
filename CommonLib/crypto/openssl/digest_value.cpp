/*
 * Stores a digest in a small object: up to 16 bytes in storage_ itself, more in a heap array whose
 * pointer and size then occupy the same storage_. The low 24 bits of word_ decide the form, so
 * every constructor sets word_ to empty before anything reads it, and set_heap must be paired with
 * a length above 16. Clear, copying and Resize keep the two in step, and the destructor frees the
 * array through release_heap. digest_to_hex and GetDigestTypeName turn bytes and type codes into
 * text.
 */
#include "CommonLib/crypto/openssl/digest_value.h"

#include <cstring>

#include "CommonLib/errors/runtime_exc.h"

namespace digest {

namespace {

// 0x0F000000: type 15 in the high byte and length 0, which makes an empty value inline.
constexpr uint32_t kEmptyWord = uint32_t{kDigestTypeEmpty} << 24;

void check_size(uint64_t size) {
    // The length field has 24 bits; a larger size would wrap into a wrong form.
    if (size > kMaxDigestSize) {
        throw exc::runtime_exc_t("Digest size is too large: [%1]. Maximum: [%2].", size, kMaxDigestSize);
    }
}

}  // namespace

digest_value_t::digest_value_t() : word_(kEmptyWord) {
    std::memset(storage_, 0, sizeof storage_);
}

digest_value_t::digest_value_t(uint64_t size, uint8_t type) : word_(kEmptyWord) {
    check_size(size);
    std::memset(storage_, 0, sizeof storage_);
    if (size > kInlineSize) {
        set_heap(new unsigned char[size](), size);
    }
    set_word(static_cast<uint32_t>(size), type);
}

digest_value_t::digest_value_t(const md5_bytes_t& bytes) : word_(kEmptyWord) {
    // The 16 bytes fill storage_ completely, so it needs no zeroing first.
    std::memcpy(storage_, bytes.data(), bytes.size());
    set_word(static_cast<uint32_t>(bytes.size()), kDigestTypeMd5);
}

digest_value_t::digest_value_t(const digest_value_t& other) : word_(kEmptyWord) {
    std::memset(storage_, 0, sizeof storage_);
    copy_from(other);
}

digest_value_t::digest_value_t(const digest_value_t* other) : word_(kEmptyWord) {
    std::memset(storage_, 0, sizeof storage_);
    if (other != nullptr) {
        copy_from(*other);
    }
}

digest_value_t& digest_value_t::operator=(const digest_value_t& other) {
    if (this != &other) {
        // The old contents go before the copy is made, so if the allocation in copy_from throws,
        // the target is left empty.
        Clear();
        copy_from(other);
    }
    return *this;
}

digest_value_t& digest_value_t::operator=(const digest_value_t* other) {
    if (other == nullptr) {
        Clear();
        return *this;
    }
    return *this = *other;
}

digest_value_t::~digest_value_t() {
    release_heap();
}

void digest_value_t::Clear() {
    release_heap();
    std::memset(storage_, 0, sizeof storage_);
    word_ = kEmptyWord;
}

uint64_t digest_value_t::GetSize() const {
    if (IsInline()) {
        return length_field();
    }
    // In heap form the length field is the capacity; the size in use sits in the second eight
    // bytes of storage_.
    uint64_t size = 0;
    std::memcpy(&size, storage_ + 8, sizeof size);
    return size;
}

unsigned char* digest_value_t::GetData() {
    return IsInline() ? storage_ : heap_data();
}

const unsigned char* digest_value_t::GetData() const {
    return IsInline() ? storage_ : heap_data();
}

// Starting from 16 inline bytes, Resize(32) moves them to an array of capacity 32, Resize(20) only
// lowers the stored size, and a second Resize(32) zeroes bytes 20 to 31 in the same array.
void digest_value_t::Resize(uint64_t size) {
    check_size(size);
    const uint32_t length = length_field();
    const uint32_t new_length = static_cast<uint32_t>(size);
    if (length <= kInlineSize) {
        if (size > kInlineSize) {
            auto* const data = new unsigned char[size]();
            std::memcpy(data, storage_, length);
            set_heap(data, size);
            set_length_field(new_length);
        } else {
            if (new_length > length) {
                // Bytes beyond the length may be left from before a shrink, so they are cleared as
                // they come back into view.
                std::memset(storage_ + length, 0, new_length - length);
            }
            set_length_field(new_length);
        }
        return;
    }
    // Heap form: the length field is the capacity, which only grows.
    const uint64_t current = GetSize();
    if (size > length) {
        // The new array is allocated before the old one is freed, so a failed allocation leaves
        // the value unchanged.
        auto* const data = new unsigned char[size]();
        std::memcpy(data, heap_data(), current);
        delete[] heap_data();
        set_heap(data, size);
        set_length_field(new_length);
        return;
    }
    if (size > current) {
        std::memset(heap_data() + current, 0, size - current);
    }
    set_heap_size(size);
}

md5_bytes_t digest_value_t::ToMd5Bytes() const {
    md5_bytes_t bytes{};
    if (GetSize() != bytes.size()) {
        throw exc::runtime_exc_t("Invalid md5 digest size: %1", GetSize());
    }
    std::memcpy(bytes.data(), GetData(), bytes.size());
    return bytes;
}

bool digest_value_t::operator==(const digest_value_t& other) const {
    const uint64_t size = GetSize();
    return size == other.GetSize() && GetType() == other.GetType() &&
           (size == 0 || std::memcmp(GetData(), other.GetData(), size) == 0);
}

// Values with the same bytes but different types are unequal under operator==, yet neither is less
// than the other, so a set ordered by this operator treats them as one.
bool digest_value_t::operator<(const digest_value_t& other) const {
    const uint64_t size = GetSize();
    if (size != other.GetSize()) {
        return size < other.GetSize();
    }
    return size != 0 && std::memcmp(GetData(), other.GetData(), size) < 0;
}

unsigned char* digest_value_t::heap_data() const {
    unsigned char* data = nullptr;
    std::memcpy(&data, storage_, sizeof data);
    return data;
}

void digest_value_t::set_heap(unsigned char* data, uint64_t size) {
    // The pointer is kept as raw bytes in storage_, and heap_data reads it back the same way.
    std::memcpy(storage_, &data, sizeof data);
    set_heap_size(size);
}

void digest_value_t::set_heap_size(uint64_t size) {
    std::memcpy(storage_ + 8, &size, sizeof size);
}

void digest_value_t::release_heap() {
    if (!IsInline()) {
        delete[] heap_data();
        std::memset(storage_, 0, sizeof storage_);
        word_ = kEmptyWord;
    }
}

void digest_value_t::copy_from(const digest_value_t& other) {
    // *this is empty here.
    if (other.IsInline()) {
        std::memcpy(storage_, other.storage_, sizeof storage_);
        word_ = other.word_;
        return;
    }
    const uint64_t size = other.GetSize();
    // The size, not the source's capacity, chooses the form: 10 bytes left in an array of 32 are
    // copied inline.
    Resize(size);
    if (size != 0) {
        std::memcpy(GetData(), other.GetData(), size);
    }
    // Resize kept the empty value's type 15, so the source's type is set here.
    set_word(length_field(), other.GetType());
}

const char* GetDigestTypeName(uint8_t type) {
    switch (type) {
        case kDigestTypeMd5:
            return "md5";
        case kDigestTypeBlake3_128:
            return "blake3_128";
        case kDigestTypeUuid:
            return "uuid";
        case kDigestTypeSha256:
            return "sha256";
        case kDigestTypeEmpty:
            return "empty";
        default:
            throw exc::runtime_exc_t("Unknown digest type [%1]", static_cast<int>(type));
    }
}

}  // namespace digest

namespace alglib {
namespace calc {

std::string digest_to_hex(const digest::digest_value_t& value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(value.GetSize() * 2);
    for (const unsigned char* byte = value.GetData(); byte != value.GetDataEnd(); ++byte) {
        text.push_back(kDigits[*byte >> 4]);
        text.push_back(kDigits[*byte & 0x0F]);
    }
    return text;
}

}  // namespace calc
}  // namespace alglib
