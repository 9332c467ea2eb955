/*
 * Pins the exact bytes that the string, blob and GUID writers put into a memory stream, and what
 * the readers make of good, cut short and oversized input. The blob form is two 32-bit words and a
 * body: the first word holds the unpacked byte length, with its top bit set when the body is raw
 * deflate, and the second holds the stored size. The length-prefixed form has one word and a plain
 * body. Most cases build such bytes by hand with the helpers below, wrap them in a fresh stream
 * and compare the value or the error text.
 */
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/streams/zlib_util.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/what_of.h"

namespace {

using byte_array_t = cnt::array_t<char>;
using mem_stream_t = io::mem_stream_tt<byte_array_t>;

using test_support::what_of;

std::string Bytes(const mem_stream_t& s) {
    const auto& b = *s.get_buffer();
    return std::string(b.begin(), b.end());
}

mem_stream_t StreamOf(const std::string& bytes) {
    return mem_stream_t(boost::make_shared<byte_array_t>(bytes.begin(), bytes.end()));
}

// Copies with memcpy because the offset need not be aligned for a uint32_t. The caller has to make
// sure that at + 4 bytes exist, since nothing is checked here.
uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Raw-deflate form of `data` as write_blob stores it.
std::string Packed(const std::string& data) {
    auto out = boost::make_shared<std::vector<char>>();
    uint64_t n = 0;
    // n receives the packed size, and the string is cut to it instead of relying on the size of
    // the vector.
    CZlibUtil::CompressDeflate(data.data(), data.size(), out, n);
    return std::string(out->data(), n);
}

// The word is in the byte order of the host. The literals in these tests, such as 03 00 00 00 for
// 3, are little-endian, so the two agree only on a little-endian machine.
std::string Word(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

}  // namespace

TEST(ValueEncodings, StringLayouts) {
    // The expected strings are built with an explicit size because a plain literal would end at
    // its first zero byte. Both words count bytes, not characters: "abc" in UTF-16 gives 6 and 6,
    // then 6 bytes of text, 14 in all.
    struct Case {
        const char* text;
        bool utf16;
        std::string bytes;
    } cases[] = {
        {"abc", false, std::string("\x03\0\0\0\x03\0\0\0abc", 11)},
        {"abc", true, std::string("\x06\0\0\0\x06\0\0\0a\0b\0c\0", 14)},
        {"", false, std::string(8, '\0')},
        {"", true, std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.utf16 ? " utf16" : " narrow"));
        mem_stream_t out;
        if (c.utf16) {
            io::write_utf16_string(out, c.text);
        } else {
            io::write_string(out, c.text);
        }
        EXPECT_EQ(Bytes(out), c.bytes);
        mem_stream_t in = StreamOf(c.bytes);
        EXPECT_EQ(c.utf16 ? io::read_utf16_string(in) : io::read_string(in), c.text);
        // Nothing may be left over, or the next value in the same stream would be read from the
        // wrong place.
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(ValueEncodings, CompressionStartsAt1024Bytes) {
    const std::string below(1023, 'a');
    mem_stream_t out;
    io::write_string(out, below);
    // One byte below the threshold the body is stored as it is, so both words hold 1023.
    EXPECT_EQ(Bytes(out), Word(1023) + Word(1023) + below);

    const std::string at(1024, 'a');
    mem_stream_t packed_out;
    io::write_string(packed_out, at);
    const std::string bytes = Bytes(packed_out);
    // 1024 is 0x400; with the compression bit it becomes 0x80000400, stored as 00 04 00 80.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x04\x00\x80", 4));
    EXPECT_EQ(bytes.substr(8), Packed(at));
    EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
    mem_stream_t in = StreamOf(bytes);
    EXPECT_EQ(io::read_string(in), at);

    // A UTF-16 text above the threshold, with a character beyond U+FFFF.
    const std::string text = std::string(600, 'x') + "\xF0\x9F\x98\x80";
    mem_stream_t utf16_out;
    io::write_utf16_string(utf16_out, text);
    // 600 letters and one surrogate pair are 602 UTF-16 units, or 1204 bytes. The same text has
    // only 604 bytes in UTF-8, so the threshold is measured on the UTF-16 form.
    EXPECT_EQ(U32At(Bytes(utf16_out), 0), 0x80000000u | 1204u);
    mem_stream_t utf16_in = StreamOf(Bytes(utf16_out));
    EXPECT_EQ(io::read_utf16_string(utf16_in), text);
}

TEST(ValueEncodings, LengthWordIsOnlyAHint) {
    const std::string value(3000, 'v');
    // The claims lie below, at and above the real 3000 bytes, and each reads the same value: the
    // end of the text comes from the deflate data. The second word stays exact, as it says how
    // many packed bytes to take.
    for (uint32_t claimed : {10u, 3000u, 100000u}) {
        SCOPED_TRACE(claimed);
        const std::string packed = Packed(value);
        mem_stream_t in =
            StreamOf(Word(0x80000000u | claimed) + Word(static_cast<uint32_t>(packed.size())) + packed);
        EXPECT_EQ(io::read_string(in), value);
    }
}

// The length word of a compressed blob is the peer's claim: reading must not reserve it.
TEST(ValueEncodings, ClaimedLengthIsNotReservedBeforeInflating) {
    if (!test_support::kAllocationsWatched) {
        GTEST_SKIP() << "needs the allocation hooks of the address sanitizer";
    }
    const std::string packed = Packed("abc");
    // 0x84000000 is the compression bit plus 0x04000000, which is 67108864: exactly the default
    // limit, so the size check lets the claim pass and only the allocation shows whether it was
    // believed. An empty error text means that some exception is expected, whatever its message.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;  // null: reads "abc"
    } cases[] = {
        {"truncated body claiming 64 MiB", std::string("\x00\x00\x00\x84\x01\x00\x00\x00\x03", 9), ""},
        {"three bytes claiming 64 MiB",
         Word(0x84000000u) + Word(static_cast<uint32_t>(packed.size())) + packed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mem_stream_t in = StreamOf(c.bytes);
        std::string what;
        size_t largest = 0;
        {
            // The watch starts after the input stream is built and ends before the expectations
            // run, so that the read is what it measures.
            test_support::allocation_watch_t watch;
            ASSERT_TRUE(watch.hooked());
            what = what_of([&] {
                // A wrong value is turned into an exception, so the case that must succeed fails
                // visibly through its message.
                if (io::read_string(in) != "abc") {
                    throw std::runtime_error("wrong value");
                }
            });
            largest = watch.largest();
        }
        EXPECT_EQ(what == "<nothing thrown>", c.error == nullptr) << what;
        EXPECT_LT(largest, 1u << 20);
    }
}

TEST(ValueEncodings, ShortReadsAndBadForms) {
    mem_stream_t two = StreamOf(std::string("\x03\0", 2));
    EXPECT_EQ(what_of([&] { io::read_blob(two); }),
              "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4).");
    // Both words are complete here and only the body is short, 2 bytes of 5, so the counts in the
    // message are those of the body.
    mem_stream_t cut = StreamOf(Word(5) + Word(5) + "ab");
    EXPECT_EQ(what_of([&] { io::read_blob(cut); }),
              "Failed to retrieve value from the binary stream: received less bytes (2) than expected (5).");
    // Five bytes cannot be split into 2-byte units, so the blob is read whole and the conversion
    // refuses it.
    mem_stream_t odd = StreamOf(Word(5) + Word(5) + "abcde");
    EXPECT_EQ(what_of([&] { io::read_utf16_string(odd); }), "Malformed UTF-16 compressed string");

    std::string text;
    mem_stream_t plain = StreamOf(std::string("\x03\0\0\0abc", 7));
    io::read_length_prefixed_string(plain, text);
    EXPECT_EQ(text, "abc");
    mem_stream_t plain_two = StreamOf(std::string("\x03\0", 2));
    EXPECT_EQ(what_of([&] { io::read_length_prefixed_string(plain_two, text); }),
              "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4).");
    // A cut body is reported as a string from the IO device, a cut length word as a value from the
    // binary stream; the texts tell which part was short.
    mem_stream_t plain_cut = StreamOf(std::string("\x03\0\0\0ab", 6));
    EXPECT_EQ(what_of([&] { io::read_length_prefixed_string(plain_cut, text); }),
              "Failed to retrieve string from the IO device: received less bytes (2) than expected (3).");
}

TEST(ValueEncodings, AGuidTravelsAsItsBracedTextBehindItsLength) {
    const guid::guid_t id("{A1B2C3D4-E5F6-A7B8-C9D0-E1F2A3B4C5D6}");
    mem_stream_t out;
    io::write_length_prefixed_string(out, id);
    // 38 is the 36 characters of the GUID and its two braces. The upper-case input is written in
    // lower case.
    EXPECT_EQ(Bytes(out), Word(38) + "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    mem_stream_t in = StreamOf(Bytes(out));
    guid::guid_t read;
    io::read_length_prefixed_string(in, read);
    EXPECT_EQ(read, id);
    EXPECT_EQ(in.remaining(), 0u);

    // A failed read leaves the GUID as it was.
    mem_stream_t cut = StreamOf(Bytes(out).substr(0, 20));
    EXPECT_EQ(what_of([&] { io::read_length_prefixed_string(cut, read); }),
              "Failed to retrieve string from the IO device: received less bytes (16) than expected (38).");
    // The length is right this time, so the text arrives complete and fails only when parsed as a
    // GUID.
    mem_stream_t bad = StreamOf(Word(4) + "{zz}");
    EXPECT_NE(what_of([&] { io::read_length_prefixed_string(bad, read); }), "<nothing thrown>");
    EXPECT_EQ(read, id);
}

TEST(ValueEncodings, PeerLengthsAreBoundedBeforeAllocation) {
    // A peer claiming 4 GiB - 1 stored bytes is refused before anything is reserved.
    mem_stream_t huge = StreamOf(Word(8) + Word(0xFFFFFFFFu));
    EXPECT_EQ(what_of([&] { io::read_blob(huge); }),
              "The blob size (4294967295 bytes) exceeds the limit of 67108864 bytes.");
    // Without its top bit 0xFFFFFFFF is 2147483647. The claimed length is held to the limit too,
    // although the stored size of 2 is harmless.
    mem_stream_t huge_word = StreamOf(Word(0xFFFFFFFFu) + Word(2) + "ab");
    EXPECT_EQ(what_of([&] { io::read_blob(huge_word); }),
              "The blob size (2147483647 bytes) exceeds the limit of 67108864 bytes.");
    // This form has no compression bit, so all 32 bits count as length: 0xFFFFFFF0 is 4294967280.
    mem_stream_t huge_plain = StreamOf(Word(0xFFFFFFF0u));
    std::string text;
    EXPECT_EQ(what_of([&] { io::read_length_prefixed_string(huge_plain, text); }),
              "The string size (4294967280 bytes) exceeds the limit of 67108864 bytes.");

    // A small compressed body that inflates beyond the limit.
    const std::string bomb = Packed(std::string(1 << 20, 'a'));
    // The claim of 16 bytes and the small packed size both fit the 4096 limit, so only a check
    // made while inflating can stop the 1 MiB of output.
    mem_stream_t in = StreamOf(Word(0x80000000u | 16) + Word(static_cast<uint32_t>(bomb.size())) + bomb);
    const std::string what = what_of([&] { io::read_blob(in, 4096); });
    EXPECT_EQ(what.compare(0, 50, "Decompressed data exceeds the limit of 4096 bytes."), 0) << what;
}
