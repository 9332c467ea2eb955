/*
 * Checks reading a line from a device, writing blocks and buffers to it, and filling a buffer from
 * it. Memory devices supply exact input and expose how far it was consumed, while a device limited
 * to 3 bytes per call forces partial transfers. A small vector-backed buffer stands behind the
 * buffer calls.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/streams/mem_dev.h"
#include "CommonLib/streams/tests/short_dev.h"

namespace {

using mem_dev = io::mem_dev_tt<cnt::array_t<char>>;

boost::shared_ptr<mem_dev> device_with(const std::string& bytes) {
    auto buffer = boost::make_shared<cnt::array_t<char>>(bytes.begin(), bytes.end());
    return boost::make_shared<mem_dev>(buffer);
}

using test_support::short_dev_t;

class vector_buffer_t : public buffers::IDataBuffer {
public:
    explicit vector_buffer_t(size_t size) : bytes_(size) {}
    // An empty buffer gives null explicitly, since data() of an empty vector may or may not be
    // null.
    const char* GetData() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    char* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint64_t GetSize() const override { return bytes_.size(); }
    void Resize(uint64_t size) override { bytes_.resize(static_cast<size_t>(size)); }

private:
    std::vector<char> bytes_;
};

}  // namespace

TEST(ReadLine, EndsAtLineFeedNulOrEndOfStream) {
    struct Case {
        std::string bytes;
        std::string line;
        bool result;
        uint64_t consumed;
    } cases[] = {
        {"abc\r\n", "abc", true, 5},
        {"\n", "", false, 1},
        {"abc", "abc", true, 3},
        {"a\r\rb\nrest", "ab", true, 5},  // the byte after the line end stays in the device
        {std::string("x\0y", 3), "x", true, 2},
        {"", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto dev = device_with(c.bytes);
        // The old text must vanish even when nothing is read, as in the case with no bytes.
        std::string line = "left over";
        // The result is false for a lone line feed as well as for an empty stream; only the
        // consumed count, 1 against 0, separates them. Carriage returns are dropped wherever they
        // stand: "a\r\rb\n" consumes 5 bytes and gives "ab".
        EXPECT_EQ(io::read_line(*dev, line), c.result);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(dev->get_pos(), c.consumed);
    }
}

TEST(WriteBlock, TrueOnlyForTheFullSize) {
    short_dev_t dev(3);
    EXPECT_TRUE(io::write_block(dev, "abc", 3));
    // The device takes 3 of the 4 bytes, and a partial write is reported as false, not as an
    // exception.
    EXPECT_FALSE(io::write_block(dev, "abcd", 4));
    vector_buffer_t four(4);
    EXPECT_FALSE(io::write_buffer(dev, four));
    vector_buffer_t three(3);
    EXPECT_TRUE(io::write_buffer(dev, three));
}

TEST(ReadBuffer, ShrinksToWhatCame) {
    short_dev_t dev(3);
    vector_buffer_t buffer(8);
    EXPECT_TRUE(io::read_buffer(dev, buffer));
    // The buffer's size is the request going in and the received count coming out: 8 becomes 3
    // here, and 0 at the end of a stream.
    EXPECT_EQ(buffer.GetSize(), 3u);
    EXPECT_EQ(std::string(buffer.GetData(), 3), "rrr");

    auto empty = device_with("");
    vector_buffer_t none(8);
    EXPECT_FALSE(io::read_buffer(*empty, none));
    EXPECT_EQ(none.GetSize(), 0u);
}
