#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/attached_buffers.h"
#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/streams/mem_dev.h"
#include "CommonLib/streams/tests/short_dev.h"
#include "tests/support/what_of.h"

// Buffers come from peers. Under AddressSanitizer this test program refuses any single
// allocation above 64 MiB, so a length taken from the data and used to reserve memory before
// it was checked would abort the run instead of passing quietly.
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=64";
}

namespace {

using byte_array_t = cnt::array_t<char>;
using mem_dev_t = io::mem_dev_tt<byte_array_t>;
using test_support::short_dev_t;

boost::shared_ptr<byte_array_t> Array(const std::string& bytes) {
    return boost::make_shared<byte_array_t>(bytes.begin(), bytes.end());
}

std::string Text(const byte_array_t& a) {
    return std::string(a.begin(), a.end());
}

}  // namespace

TEST(CBufWriter, LayoutAndReadBack) {
    cnt::CBufWriter w;
    w.WriteByte(true);
    w.WriteInt32(-2);
    w.WriteString("abc");
    EXPECT_EQ(w.GetLength(), 12u);
    EXPECT_EQ(Text(*w.GetData()), std::string("\x01\xFE\xFF\xFF\xFF\x03\0\0\0abc", 12));

    CBufReader r(w.GetData());
    EXPECT_TRUE(r.ReadBool());
    EXPECT_EQ(r.ReadInt32(), -2);
    EXPECT_EQ(r.ReadString(), "abc");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { r.ReadBool(); }),
              "Out of the buffer, buffer size '12', struct size '1', buffer pointer '12'.\n"
              "--tr:Failed to extract boolean value from buffer.");
}

TEST(CBufWriter, GrowsInSteps) {
    struct Case {
        uint64_t written;
        size_t room;
    } cases[] = {{1, 1048576}, {1048576, 1048576}, {1048577, 2097152}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        cnt::CBufWriter w;
        const std::string bytes(c.written, 'x');
        w.Write(bytes.data(), bytes.size());
        EXPECT_EQ(w.GetBuffer()->size(), c.room);
        EXPECT_EQ(w.GetData()->size(), c.written);
    }
}

TEST(CBufReader, BoundsEveryRead) {
    struct Case {
        const char* what;
        std::string bytes;
        uint64_t max;
        std::string (*read)(CBufReader&);
        std::string expected;
    } cases[] = {
        {"string cut at its first zero", std::string("\x03\0\0\0a\0b", 7), 10,
         [](CBufReader& r) { return r.ReadString(); }, "a"},
        {"length at the maximum", std::string("\x0A\0\0\0", 4) + "0123456789", 10,
         [](CBufReader& r) { return r.ReadString(); }, "0123456789"},
        {"length above the maximum", std::string("\x0B\0\0\0", 4) + "0123456789A", 10,
         [](CBufReader& r) { return r.ReadString(); },
         "Invalid length of the string '11'.\n--tr:Failed to extract multi-byte string from buffer ."},
        {"length beyond the data", std::string("\xFF\xFF\xFF\x7F", 4), CBufReader::kDefaultMaxDataSize,
         [](CBufReader& r) { return r.ReadString(); },
         "Invalid length of the string '2147483647'.\n--tr:Failed to extract multi-byte string from buffer "
         "."},
        {"short integer", "\x01\x02", 10, [](CBufReader& r) { return std::to_string(r.ReadInt32()); },
         "Out of the buffer, buffer size '2', struct size '4', buffer pointer '0'.\n"
         "--tr:Failed to extract integer value from buffer."},
        {"bool of 7", "\x07", 10, [](CBufReader& r) { return std::string(r.ReadBool() ? "true" : "false"); },
         "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBufReader r(Array(c.bytes), c.max);
        std::string result;
        try {
            result = c.read(r);
        } catch (const exc::runtime_exc_t& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.expected);
    }

    // A rejected length consumes the count only.
    CBufReader r(Array(std::string("\x0B\0\0\0", 4) + "0123456789A"), 10);
    EXPECT_THROW(r.ReadString(), exc::runtime_exc_t);
    EXPECT_EQ(r.GetPosition(), 4u);

    CBufReader empty;
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { empty.ReadInt32(); }),
              "CBufReader buffer not initialized.\n--tr:Failed to extract integer value from buffer.");
    EXPECT_EQ(empty.GetMaxDataSize(), 524288000u);
}

TEST(CBufReader, WiderIntegersAndBinaryForms) {
    cnt::CBufWriter w;
    w.WriteInt32(static_cast<int>(0xFFFFFFFEu));
    w.WriteInt64(-2);
    w.WriteUInt64(0x0102030405060708ull);
    w.WriteBinary(3, "a\0b");
    w.WriteBinary(3, "xyz");
    w.WriteBinary(3, "123");
    w.WriteBinary(0, nullptr);
    EXPECT_EQ(Text(*w.GetData()), std::string("\xFE\xFF\xFF\xFF"
                                              "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                                              "\x08\x07\x06\x05\x04\x03\x02\x01"
                                              "\x03\0\0\0a\0b"
                                              "\x03\0\0\0xyz"
                                              "\x03\0\0\0"
                                              "123"
                                              "\0\0\0\0",
                                              45));

    CBufReader r(w.GetData(), 10);
    EXPECT_EQ(r.ReadUInt32(), 0xFFFFFFFEu);
    EXPECT_EQ(r.ReadInt64(), -2);
    EXPECT_EQ(static_cast<uint64_t>(r.ReadInt64()), 0x0102030405060708ull);
    cnt::array_t<char> binary;
    r.ReadBinary(binary);  // binaries keep their zero bytes
    EXPECT_EQ(Text(binary), std::string("a\0b", 3));
    char memory[3] = {};
    EXPECT_EQ(r.ReadBinary(memory, sizeof memory), 3u);
    EXPECT_EQ(std::string(memory, 3), "xyz");
    uint64_t count = 0;
    const char* view = r.ReadBinary(count);
    EXPECT_EQ(std::string(view, count), "123");
    EXPECT_EQ(view + 3, r.Read(0));  // a view into the buffer itself
    r.ReadBinary(binary);
    EXPECT_TRUE(binary.empty());
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { r.ReadUInt32(); }),
              "Out of the buffer, buffer size '45', struct size '4', buffer pointer '45'.\n"
              "--tr:Failed to extract unsigned integer value from buffer.");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { r.ReadInt64(); }),
              "Out of the buffer, buffer size '45', struct size '8', buffer pointer '45'.\n"
              "--tr:Failed to extract integer value from buffer.");
}

TEST(CBufReader, BinaryLengthsAreCheckedBeforeTheyAreCopied) {
    const std::string eleven = std::string("\x0B\0\0\0", 4) + "0123456789A";
    struct Case {
        const char* what;
        std::function<void(CBufReader&)> read;
    } cases[] = {
        {"vector",
         [](CBufReader& r) {
             std::vector<char> v{'k'};
             r.ReadBinary(v);
         }},
        {"view",
         [](CBufReader& r) {
             uint64_t n = 0;
             r.ReadBinary(n);
         }},
        {"caller memory",
         [](CBufReader& r) {
             char m[16];
             r.ReadBinary(m, sizeof m);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBufReader r(Array(eleven), 10);
        EXPECT_EQ(
            test_support::what_of<exc::runtime_exc_t>([&] { c.read(r); }),
            "Invalid length of the binary data '11'.\n--tr:Failed to extract binary content from buffer.");
        EXPECT_EQ(r.GetPosition(), 4u);
    }

    // Caller memory smaller than the data: refused as too long before a byte is copied.
    CBufReader r(Array(eleven));
    char small[4] = {'k', 'k', 'k', 'k'};
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { r.ReadBinary(small, sizeof small); }),
              "Invalid length of the binary data '11'.\n--tr:Failed to extract binary content from buffer.");
    EXPECT_EQ(std::string(small, 4), "kkkk");

    // The vector is left as it was when the data is short.
    CBufReader cut(Array(std::string("\x05\0\0\0", 4) + "abc"));
    std::vector<char> kept{'k'};
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { cut.ReadBinary(kept); }),
              "Out of the buffer, buffer size '7', struct size '5', buffer pointer '4'.\n"
              "--tr:Failed to extract binary content from buffer.");
    EXPECT_EQ(kept, std::vector<char>{'k'});
}

// A record of every value kind, cut at every length and with every byte flipped, read with a
// small maximum: each read either gives a value or fails with the reader's error.
TEST(CBufReader, CutAndFlippedDataNeverReadsPastItsEnd) {
    cnt::CBufWriter w;
    w.WriteByte(true);
    w.WriteInt32(-7);
    w.WriteString("name");
    w.WriteBinary(5, "bytes");
    w.WriteInt64(1234567890123);
    const std::string good = Text(*w.GetData());
    const auto read_all = [](const std::string& bytes) {
        CBufReader r(Array(bytes), 64);
        r.ReadBool();
        r.ReadInt32();
        r.ReadString();
        std::vector<char> binary;
        r.ReadBinary(binary);
        r.ReadInt64();
    };
    for (size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size));
        EXPECT_THROW(read_all(good.substr(0, size)), exc::runtime_exc_t);
    }
    for (size_t at = 0; at < good.size(); ++at) {
        for (const unsigned char mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(mask));
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ mask);
            try {
                read_all(bytes);
            } catch (const exc::runtime_exc_t& e) {
                const std::string text = e.what();
                EXPECT_TRUE(text.rfind("Out of the buffer", 0) == 0 ||
                            text.rfind("Invalid length of the", 0) == 0)
                    << text;
            }
        }
    }
}

namespace {

// Attached buffers over one byte string: the sink appends, the source reads in order and
// records the wait argument of each call.
class byte_pipe_t : public cnt::IBufferSink, public cnt::IBufferSource {
public:
    void Write(const void* buffer, uint64_t size) override {
        bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(size));
    }
    void Read(void* buffer, uint64_t size, int wait) override {
        waits.push_back(wait);
        if (bytes.size() - position < size) {
            throw exc::runtime_exc_t("pipe closed");
        }
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(size));
        position += static_cast<size_t>(size);
    }
    std::string bytes;
    size_t position = 0;
    std::vector<int> waits;
};

class counting_allocator_t : public cnt::IBufferAllocator {
public:
    boost::shared_ptr<byte_array_t> Allocate(uint64_t size) override {
        sizes.push_back(size);
        return boost::make_shared<byte_array_t>(static_cast<size_t>(size));
    }
    std::vector<uint64_t> sizes;
};

}  // namespace

TEST(CBufReader, AttachedBuffersTravelBesideTheBlock) {
    cnt::CBufWriter w;
    w.AddBufferPtr(Array("first"));
    w.AddBufferPtr(boost::make_shared<byte_array_t>());
    w.AddBufferPtr(Array("3rd"));
    byte_pipe_t pipe;
    w.WriteBufferPtrs(pipe);
    EXPECT_EQ(pipe.bytes, std::string("\x05\0\0\0first\0\0\0\0\x03\0\0\0"
                                      "3rd",
                                      20));

    const auto allocator = boost::make_shared<counting_allocator_t>();
    CBufReader r(allocator);
    r.ReadBufferPtrs(pipe, 3);
    EXPECT_EQ(r.GetBufferPtrCount(), 3u);
    EXPECT_EQ(allocator->sizes, (std::vector<uint64_t>{5, 0, 3}));
    EXPECT_EQ(pipe.waits, (std::vector<int>{180, 1800, 180, 180, 1800}));
    EXPECT_EQ(Text(*r.ReadBufferPtr()), "first");
    EXPECT_EQ(Text(*r.ReadBufferPtr()), "");
    EXPECT_EQ(Text(*r.ReadBufferPtr()), "3rd");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { r.ReadBufferPtr(); }),
              "ReadBufferPtr: index out of range");

    // A count from the source is bounded before storage is taken for it.
    byte_pipe_t hostile;
    hostile.bytes = std::string("\xFF\xFF\xFF\x7F", 4);
    CBufReader bounded(allocator, 1000);
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { bounded.ReadBufferPtrs(hostile, 1); }),
              "Invalid length of the binary data '2147483647'.");
    EXPECT_EQ(allocator->sizes.size(), 3u);
    EXPECT_EQ(bounded.GetBufferPtrCount(), 0u);

    // Without an allocator each buffer is a new array; the source's failure passes.
    byte_pipe_t cut;
    cut.bytes = std::string("\x02\0\0\0ab\x09\0\0\0x", 11);
    CBufReader plain;
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { plain.ReadBufferPtrs(cut, 2); }),
              "pipe closed");
    ASSERT_EQ(plain.GetBufferPtrCount(), 1u);
    EXPECT_EQ(Text(*plain.ReadBufferPtr()), "ab");
}

TEST(CBufWriter, AppendCloneClearAndReset) {
    cnt::CBufWriter a;
    a.WriteString("ab");
    a.AddBufferPtr(Array("attached"));
    a.Append(a);  // itself: the bytes are copied before the array may move
    EXPECT_EQ(Text(*a.GetData()), std::string("\x02\0\0\0ab\x02\0\0\0ab", 12));

    const auto copy = a.Clone();
    a.WriteByte(1);
    EXPECT_EQ(copy->GetLength(), 12u);
    EXPECT_EQ(copy->GetBuffer()->size(), 1048576u);
    EXPECT_NE(copy->GetBuffer(), a.GetBuffer());
    ASSERT_EQ(copy->GetBufferPtrs().size(), 1u);
    EXPECT_EQ(copy->GetBufferPtrs().front(), a.GetBufferPtrs().front());  // shared, not copied

    cnt::CBufWriter b;
    b.WriteByte(7);
    b.Append(*copy);  // bytes only
    EXPECT_EQ(Text(*b.GetData()), std::string("\x07\x02\0\0\0ab\x02\0\0\0ab", 13));
    EXPECT_TRUE(b.GetBufferPtrs().empty());

    a.Reset();
    EXPECT_EQ(a.GetLength(), 0u);
    EXPECT_TRUE(a.GetBufferPtrs().empty());
    EXPECT_EQ(a.GetBuffer()->size(), 1048576u);
    b.Clear();
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_EQ(b.GetBuffer()->size(), 0u);
    EXPECT_GE(b.GetBuffer()->capacity(), 1048576u);
    b.WriteByte(9);
    EXPECT_EQ(Text(*b.GetData()), "\x09");
}

TEST(CBufWriter, InPlaceBlocksStayInsideTheArray) {
    cnt::CBufWriter w;
    EXPECT_FALSE(w.AdoptLargerBuffer(nullptr));
    EXPECT_FALSE(w.AdoptLargerBuffer(boost::make_shared<byte_array_t>()));  // not larger
    // No room yet: a block would be written past the array.
    EXPECT_THROW(w.BeginBlock(), exc::CKavorInternalError);

    w.WriteByte(0xAA);
    auto larger = boost::make_shared<byte_array_t>(2 * cnt::CBufWriter::kGrowthStep);
    EXPECT_TRUE(w.AdoptLargerBuffer(larger));
    EXPECT_EQ(w.GetBuffer(), larger);
    EXPECT_FALSE(w.AdoptLargerBuffer(boost::make_shared<byte_array_t>(16)));

    char* data = w.BeginBlock();
    EXPECT_EQ(data, larger->data() + 5);
    std::memcpy(data, "xyz", 3);
    w.EndBlock(3);
    w.EndBlock(3);  // no block open: nothing
    EXPECT_EQ(Text(*w.GetData()), std::string("\xAA\x03\0\0\0xyz", 8));

    // A block length beyond the array is refused instead of exposing bytes past it.
    w.BeginBlock();
    EXPECT_THROW(w.EndBlock(static_cast<uint32_t>(larger->size())), exc::CKavorInternalError);
    EXPECT_EQ(w.GetLength(), 8u);
}

TEST(MemDev, ReadsWritesAndGrowsTheSharedBuffer) {
    auto buffer = Array("0123456789");
    mem_dev_t dev(buffer);
    EXPECT_EQ(dev.write("abc", 3), 3u);  // overwrites at the start
    EXPECT_EQ(Text(*buffer), "abc3456789");

    char out[8];
    EXPECT_EQ(dev.read(out, 8), 7u);
    EXPECT_EQ(std::string(out, 7), "3456789");
    EXPECT_EQ(dev.read(out, 8), 0u);

    EXPECT_EQ(dev.write("XYZ", 3), 3u);  // appends at the end
    EXPECT_EQ(Text(*dev.get_buffer()), "abc3456789XYZ");
    EXPECT_EQ(dev.get_pos(), 13u);
    EXPECT_EQ(dev.remaining(), 0u);

    mem_dev_t fresh;
    EXPECT_EQ(fresh.write("0123456789", 10), 10u);
    EXPECT_EQ(fresh.get_buffer()->size(), 10u);
    EXPECT_EQ(fresh.write("", 0), 0u);
}

TEST(ExactTransfer, OneCallAndTheShortCountInTheText) {
    auto dev = boost::make_shared<short_dev_t>(3);
    io::io_dev_redirector_t stream(dev);
    char buffer[8] = {};
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { io::read_exact(stream, buffer, 8); }),
              "Failed to retrieve value from the binary stream: received less bytes (3) than expected (8).");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { io::write_exact(stream, buffer, 5); }),
              "Failed to write value to the binary stream: written less bytes (3) than expected (5).");
    EXPECT_EQ(dev->calls, 2);  // partial transfers are not repeated
    EXPECT_NO_THROW(io::write_exact(stream, buffer, 3));
    EXPECT_EQ(stream.get_dev(), dev);

    // Over a memory device the bytes arrive unchanged.
    auto mem = boost::make_shared<mem_dev_t>();
    io::io_dev_redirector_t mem_stream(mem);
    const int64_t seconds = -1234567890123;
    io::write_exact(mem_stream, &seconds, sizeof seconds);
    io::io_dev_redirector_t reader(boost::make_shared<mem_dev_t>(mem->get_buffer()));
    int64_t back = 0;
    io::read_exact(reader, &back, sizeof back);
    EXPECT_EQ(back, seconds);
}
