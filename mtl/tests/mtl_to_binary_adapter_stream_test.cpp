#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"
#include "CommonLib/streams/mem_dev.h"
#include "mtl/utility/mtl_protocol_exc.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;
using mem_dev_t = io::mem_dev_tt<cnt::array_t<char>>;

// A memory device that counts the writes reaching it.
class counting_dev_t : public mem_dev_t {
public:
    uint64_t write(const void* buffer, uint64_t size) override {
        ++writes;
        return mem_dev_t::write(buffer, size);
    }
    int writes = 0;
};

std::string bytes_of(const counting_dev_t& dev) {
    return std::string(dev.get_buffer()->begin(), dev.get_buffer()->end());
}

TEST(MtlToBinaryAdapterStream, WritesEachMessageAsOneLengthPrefixedFrameInOneDeviceWrite) {
    auto dev = boost::make_shared<counting_dev_t>();
    mtl::utility::CMtlToBinaryAdapterStream stream(dev);
    stream.WriteMessage("abc");
    EXPECT_EQ(bytes_of(*dev), std::string("\x03\x00\x00\x00"
                                          "abc",
                                          7));
    EXPECT_EQ(dev->writes, 1);
    stream.WriteMessage("");
    EXPECT_EQ(bytes_of(*dev), std::string("\x03\x00\x00\x00"
                                          "abc\x00\x00\x00\x00",
                                          11));
}

TEST(MtlToBinaryAdapterStream, ReadsFramesBackWithTheirBytesUnchanged) {
    auto dev = boost::make_shared<counting_dev_t>();
    mtl::utility::CMtlToBinaryAdapterStream stream(dev);
    const std::string odd("a\0\xff\xfe", 4);  // a NUL and bytes that are no UTF-8
    stream.WriteMessage(odd);
    stream.WriteMessage("");
    stream.WriteBinary("xy", 2);
    dev->seek(0);
    EXPECT_EQ(stream.ReadMessage(), odd);
    EXPECT_EQ(stream.ReadMessage(), "");
    EXPECT_EQ(stream.ReadBinary(), (std::vector<char>{'x', 'y'}));
    EXPECT_TRUE(stream.SupportsFeature(10));
    EXPECT_TRUE(stream.SupportsFeature(12345));
}

TEST(MtlToBinaryAdapterStream, RefusesFramesAboveOneGibibyteBeforeReadingOn) {
    for (const char* length : {"\x01\x00\x00\x40", "\xff\xff\xff\xff"}) {
        auto dev = boost::make_shared<counting_dev_t>();
        dev->write(length, 4);
        dev->write(
            "\x03\x00\x00\x00"
            "abc",
            7);
        dev->seek(0);
        mtl::utility::CMtlToBinaryAdapterStream stream(dev);
        EXPECT_EQ(what_of<mtl::utility::CMtlProtocolExc>([&] { stream.ReadMessage(); }),
                  "MTL command size more than 1 GB");
        EXPECT_EQ(stream.ReadMessage(), "abc");  // nothing of the refused frame was read
    }
}

TEST(MtlToBinaryAdapterStream, ACutConnectionIsAReadError) {
    struct row_t {
        const char* name;
        std::string sent;
    };
    const row_t rows[] = {{"two bytes of the length", std::string("\x05\x00", 2)},
                          {"half a payload", std::string("\x05\x00\x00\x00"
                                                         "ab",
                                                         6)}};
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        const auto pair = test_support::make_loopback_pair();
        ASSERT_EQ(::write(pair.client, row.sent.data(), row.sent.size()),
                  static_cast<ssize_t>(row.sent.size()));
        ::close(pair.client);
        mtl::utility::CMtlToBinaryAdapterStream stream(test_support::socket_device(pair.server));
        EXPECT_EQ(what_of([&] { stream.ReadMessage(); }), "Unable to read data from stream");
    }
}

TEST(MtlToBinaryAdapterStream, AFrameLongerThanTheFirstReadArrivesWhole) {
    std::string long_text(300001, '\0');
    for (size_t i = 0; i < long_text.size(); ++i) {
        long_text[i] = static_cast<char>(i * 7 + i / 251);
    }
    auto dev = boost::make_shared<counting_dev_t>();
    mtl::utility::CMtlToBinaryAdapterStream stream(dev);
    stream.WriteMessage(long_text);
    stream.WriteMessage("next");
    dev->seek(0);
    EXPECT_EQ(stream.ReadMessage(), long_text);
    EXPECT_EQ(stream.ReadMessage(), "next");
}

// A peer announces a frame of the largest size allowed, sends 3 MiB of it and hangs up: the
// reader took memory for what came, not for what was announced.
TEST(MtlToBinaryAdapterStream, AnAnnouncedFrameTakesMemoryOnlyAsItsBytesArrive) {
    if (!test_support::kAllocationsWatched) {
        GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
    }
    const auto pair = test_support::make_loopback_pair();
    std::thread peer([fd = pair.client] {
        const std::string sent = std::string("\x00\x00\x00\x40", 4) + std::string(3 << 20, 'x');
        size_t done = 0;
        while (done < sent.size()) {
            const ssize_t written = ::write(fd, sent.data() + done, sent.size() - done);
            if (written <= 0) {
                break;
            }
            done += static_cast<size_t>(written);
        }
        ::close(fd);
    });
    mtl::utility::CMtlToBinaryAdapterStream stream(test_support::socket_device(pair.server));
    test_support::allocation_watch_t watch;
    EXPECT_EQ(what_of([&] { stream.ReadMessage(); }), "Unable to read data from stream");
    const size_t largest = watch.largest();
    peer.join();
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, size_t(8) << 20);
}

TEST(MtlProtocolExc, KeepsItsClassAndEndsItsFormWithAnEmptyExtensionBlob) {
    const mtl::utility::CMtlProtocolExc original("MTL command size more than 1 GB");
    EXPECT_EQ(what_of<mtl::utility::CMtlProtocolExc>([&] { original.clone()->raise(); }),
              "MTL command size more than 1 GB");

    cnt::CBufWriter writer;
    original.serialize(writer);
    const auto data = writer.GetData();
    ASSERT_GE(data->size(), 4u);
    EXPECT_EQ(std::string(data->end() - 4, data->end()), std::string(4, '\0'));

    CBufReader reader(data);
    mtl::utility::CMtlProtocolExc copy;
    copy.deserialize(reader);
    EXPECT_STREQ(copy.what(), "MTL command size more than 1 GB");
}

}  // namespace
