#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/streams/mem_dev.h"

namespace {

using byte_array_t = cnt::array_t<char>;
using mem_dev_t = io::mem_dev_tt<byte_array_t>;

boost::shared_ptr<byte_array_t> Array(const std::string& bytes) {
    return boost::make_shared<byte_array_t>(bytes.begin(), bytes.end());
}

std::string Text(const byte_array_t& a) {
    return std::string(a.begin(), a.end());
}

template <typename F>
std::string FailureText(F f) {
    try {
        f();
    } catch (const exc::runtime_exc_t& e) {
        return e.what();
    }
    return "<no exception>";
}

// A device that takes or gives at most `limit` bytes per call and counts the calls.
class short_dev_t : public io::io_dev_t {
public:
    explicit short_dev_t(uint64_t limit) : limit_(limit) {}
    uint64_t read(void* buffer, uint64_t size) override {
        ++calls;
        const uint64_t n = std::min(size, limit_);
        std::memset(buffer, 'r', n);
        return n;
    }
    uint64_t write(const void*, uint64_t size) override {
        ++calls;
        return std::min(size, limit_);
    }
    int calls = 0;

private:
    uint64_t limit_;
};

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
    EXPECT_EQ(FailureText([&] { r.ReadBool(); }),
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
    EXPECT_EQ(FailureText([&] { empty.ReadInt32(); }),
              "CBufReader buffer not initialized.\n--tr:Failed to extract integer value from buffer.");
    EXPECT_EQ(empty.GetMaxDataSize(), 524288000u);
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
    EXPECT_EQ(FailureText([&] { io::read_exact(stream, buffer, 8); }),
              "Failed to retrieve value from the binary stream: received less bytes (3) than expected (8).");
    EXPECT_EQ(FailureText([&] { io::write_exact(stream, buffer, 5); }),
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
