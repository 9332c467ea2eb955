/*
 * Pins down how digest_value_t keeps its bytes, size and type. Small values lie inside the object
 * and larger ones on the heap: the tests see 16 bytes inline, and 20 and 32 bytes on the heap.
 * Resizing, copying, assigning and clearing move values between these two forms, and each test
 * then checks the bytes, the type and, where it matters, the form. The helpers fill values with 1,
 * 2, 3 and so on, so that kept bytes can be told from zeroed ones. The rest covers comparison, hex
 * text, type names and the upper size limit.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/digest_value.h"
#include "CommonLib/errors/runtime_exc.h"
#include "tests/support/what_of.h"

namespace {

using digest::digest_value_t;
using test_support::what_of;

// A value of `size` bytes 1, 2, 3, ... of `type`.
digest_value_t counting_value(uint64_t size, uint8_t type) {
    digest_value_t value(size, type);
    for (uint64_t i = 0; i < size; ++i) {
        // Starts at 1, so no byte is zero for sizes up to 255 and a byte that a resize has cleared
        // stands out.
        value.GetData()[i] = static_cast<unsigned char>(i + 1);
    }
    return value;
}

// Copies the range from GetData() up to, not including, GetDataEnd(), so the length is checked
// along with the content.
std::vector<unsigned char> bytes_of(const digest_value_t& value) {
    return std::vector<unsigned char>(value.GetData(), value.GetDataEnd());
}

// The expected twin of counting_value(), made without digest_value_t so that a fault there cannot
// hide in both sides of a comparison.
std::vector<unsigned char> counting_bytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(i + 1);
    }
    return bytes;
}

}  // namespace

TEST(DigestValue, DefaultIsEmptyOfTypeEmpty) {
    const digest_value_t value;
    EXPECT_EQ(value.GetSize(), 0u);
    // The empty type is an id of its own (15 in the names test below), not 0, which is md5. A
    // default value is therefore not mistaken for an md5 digest.
    EXPECT_EQ(value.GetType(), digest::kDigestTypeEmpty);
    EXPECT_STREQ(digest::GetDigestTypeName(value.GetType()), "empty");
    EXPECT_TRUE(value.IsEmpty());
    // Goes through the conversion to bool, which is false for an empty value.
    EXPECT_FALSE(value);
    EXPECT_EQ(alglib::calc::digest_to_hex(value), "");
}

TEST(DigestValue, SizeAndTypeConstructionGivesZeroBytesInlineOrOnTheHeap) {
    const digest_value_t md5(16, digest::kDigestTypeMd5);
    EXPECT_TRUE(md5.IsInline());
    // The constructor clears the bytes, so a caller may fill in just some of them, as later tests
    // do.
    EXPECT_EQ(bytes_of(md5), std::vector<unsigned char>(16, 0));
    const digest_value_t sha(32, digest::kDigestTypeSha256);
    EXPECT_FALSE(sha.IsInline());
    EXPECT_EQ(sha.GetType(), digest::kDigestTypeSha256);
    EXPECT_EQ(bytes_of(sha), std::vector<unsigned char>(32, 0));
    EXPECT_TRUE(sha);
}

TEST(DigestValue, EqualityTakesTheTypeOrderOnlySizeAndBytes) {
    const digest_value_t md5 = counting_value(16, digest::kDigestTypeMd5);
    const digest_value_t blake = counting_value(16, digest::kDigestTypeBlake3_128);
    // Same bytes and size, different types: unequal, yet neither is less than the other. A
    // std::set or std::map ordered by < would take the two for one key.
    EXPECT_FALSE(md5 == blake);
    EXPECT_TRUE(md5 != blake);
    EXPECT_FALSE(md5 < blake);
    EXPECT_FALSE(blake < md5);

    // The shorter value first, whatever the bytes.
    digest_value_t high(15, digest::kDigestTypeMd5);
    // Fifteen bytes of 0xFF against sixteen zero bytes: comparing bytes first would put `high`
    // last.
    std::memset(high.GetData(), 0xFF, 15);
    const digest_value_t low(16, digest::kDigestTypeMd5);
    EXPECT_TRUE(high < low);
    EXPECT_FALSE(low < high);

    // Bytes compare unsigned: 0x80 after 0x7F.
    digest_value_t a(4, digest::kDigestTypeMd5);
    digest_value_t b(4, digest::kDigestTypeMd5);
    // Byte 0 is zero in both, so the byte at index 1 decides. Compared as signed char, 0x80 would
    // be -128 and come first.
    a.GetData()[1] = 0x7F;
    b.GetData()[1] = 0x80;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // Strict ordering: no value is less than itself, as the standard containers and sorts require.
    EXPECT_FALSE(a < a);
}

TEST(DigestValue, HeapValueShrinksInPlaceAndItsCopyIsInline) {
    digest_value_t sha = counting_value(32, digest::kDigestTypeSha256);
    sha.Resize(16);
    // 16 bytes would fit inline, but shrinking keeps the heap array, and with it the capacity.
    EXPECT_FALSE(sha.IsInline());
    EXPECT_EQ(sha.GetSize(), 16u);
    EXPECT_EQ(bytes_of(sha), counting_bytes(16));

    // A copy chooses its form by its own size, not by the form of its source: 16 bytes go inline.
    const digest_value_t copy(sha);
    EXPECT_TRUE(copy.IsInline());
    EXPECT_EQ(copy.GetType(), digest::kDigestTypeSha256);
    EXPECT_EQ(bytes_of(copy), counting_bytes(16));
    // The form plays no part in equality.
    EXPECT_TRUE(copy == sha);

    // Growing again within the capacity shows zeros, not the old bytes.
    sha.Resize(32);
    EXPECT_FALSE(sha.IsInline());
    std::vector<unsigned char> expected = counting_bytes(16);
    expected.resize(32, 0);
    EXPECT_EQ(bytes_of(sha), expected);
}

TEST(DigestValue, ResizeKeepsTheLeadingBytesAndZeroesWhatComesIntoView) {
    // From inline to the heap: the ten bytes have to move to the new array before the inline
    // storage is reused.
    digest_value_t grown = counting_value(10, digest::kDigestTypeMd5);
    grown.Resize(20);
    EXPECT_FALSE(grown.IsInline());
    std::vector<unsigned char> expected = counting_bytes(10);
    expected.resize(20, 0);
    EXPECT_EQ(bytes_of(grown), expected);

    digest_value_t cut = counting_value(12, digest::kDigestTypeMd5);
    cut.Resize(8);
    // Bytes 9 to 12 left view at size 8. When they come back they must read as 0, not as their old
    // values 9, 10, 11 and 12.
    cut.Resize(12);
    EXPECT_TRUE(cut.IsInline());
    expected = counting_bytes(8);
    expected.resize(12, 0);
    EXPECT_EQ(bytes_of(cut), expected);

    // A heap value growing past its capacity moves to a larger array.
    digest_value_t heap = counting_value(20, digest::kDigestTypeSha256);
    heap.Resize(40);
    expected = counting_bytes(20);
    expected.resize(40, 0);
    EXPECT_EQ(bytes_of(heap), expected);
    // The type survives the move to another array.
    EXPECT_EQ(heap.GetType(), digest::kDigestTypeSha256);
}

TEST(DigestValue, CopiesAndAssignmentsCarryTypeAndBytes) {
    const digest_value_t sha = counting_value(32, digest::kDigestTypeSha256);
    const digest_value_t md5 = counting_value(16, digest::kDigestTypeMd5);

    digest_value_t target = md5;
    target = sha;  // inline target, heap source
    EXPECT_TRUE(target == sha);
    target = md5;  // heap target released, inline source
    EXPECT_TRUE(target == md5);
    EXPECT_TRUE(target.IsInline());
    target = sha;
    // Self-assignment of a heap value: freeing the target's array before copying would lose the
    // source as well.
    const digest_value_t& same = target;
    target = same;
    EXPECT_TRUE(target == sha);

    // A null pointer stands for the empty value, in construction and in assignment alike; a
    // pointer that is not null copies what it points to.
    const digest_value_t* none = nullptr;
    EXPECT_TRUE(digest_value_t(none).IsEmpty());
    EXPECT_TRUE(digest_value_t(&sha) == sha);
    // `target` holds a heap value here, and taking null resets its type as well as its size.
    target = none;
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(target.GetType(), digest::kDigestTypeEmpty);
    target = &md5;
    EXPECT_TRUE(target == md5);

    target = sha;
    // Unlike shrinking with Resize(), Clear() returns to the inline form and drops the type.
    target.Clear();
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_TRUE(target.IsInline());
    EXPECT_EQ(target.GetType(), digest::kDigestTypeEmpty);
}

TEST(DigestValue, Md5BytesRoundTripAndOtherSizesAreRefused) {
    digest::md5_bytes_t raw{};
    for (size_t i = 0; i < raw.size(); ++i) {
        // Bytes 0xF0 to 0xFF, all with the high bit set, so a sign error on the way in or out
        // would show.
        raw[i] = static_cast<unsigned char>(0xF0 + i);
    }
    const digest_value_t value(raw);
    EXPECT_EQ(value.GetType(), digest::kDigestTypeMd5);
    EXPECT_EQ(value.ToMd5Bytes(), raw);
    // Any type of 16 bytes converts.
    EXPECT_EQ(counting_value(16, digest::kDigestTypeBlake3_128).ToMd5Bytes()[15], 16);
    // The size is what gets refused, not the type: 32 bytes do not fit the 16 of an md5 digest.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { counting_value(32, digest::kDigestTypeSha256).ToMd5Bytes(); }),
              "Invalid md5 digest size: 32");
}

TEST(DigestValue, HexTextIsUpperCaseHighNibbleFirst) {
    // Byte 0 keeps the zero from the constructor and must still print as two digits, "00".
    digest_value_t value(3, digest::kDigestTypeMd5);
    value.GetData()[1] = 0xAB;
    value.GetData()[2] = 0xFF;
    EXPECT_EQ(alglib::calc::digest_to_hex(value), "00ABFF");
    EXPECT_EQ(alglib::calc::digest_to_hex(counting_value(32, digest::kDigestTypeSha256)),
              "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20");
}

TEST(DigestValue, TypeNames) {
    const struct {
        uint8_t type;
        const char* name;
    } names[] = {{0, "md5"}, {1, "blake3_128"}, {2, "uuid"}, {3, "sha256"}, {15, "empty"}};
    for (const auto& row : names) {
        EXPECT_STREQ(digest::GetDigestTypeName(row.type), row.name);
    }
    // 4 follows the highest named digest id in the table. The ids appear in the messages as
    // numbers; a uint8_t streamed as it is would print as a character.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { digest::GetDigestTypeName(4); }), "Unknown digest type [4]");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { digest::GetDigestTypeName(255); }),
              "Unknown digest type [255]");
}

// The 24-bit length field cannot hold more; a larger size would wrap into a small or inline
// value and a write past its storage.
TEST(DigestValue, SizesAboveTheLengthFieldAreRefused) {
    // 16777215 is 2^24 - 1, every bit of the length field set; one byte more is refused below.
    const digest_value_t largest(digest::kMaxDigestSize, digest::kDigestTypeSha256);
    EXPECT_EQ(largest.GetSize(), 16777215u);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { digest_value_t(16777216, digest::kDigestTypeSha256); }),
              "Digest size is too large: [16777216]. Maximum: [16777215].");

    digest_value_t value = counting_value(20, digest::kDigestTypeSha256);
    // 2^32 has no bit set in its low 24 or 32 bits, so a cut length would read as 0 and the resize
    // would seem to work.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { value.Resize(uint64_t{1} << 32); }),
              "Digest size is too large: [4294967296]. Maximum: [16777215].");
    // The refusal comes before any change: bytes, size and heap form are as they were.
    EXPECT_EQ(bytes_of(value), counting_bytes(20));
    EXPECT_FALSE(value.IsInline());
}
