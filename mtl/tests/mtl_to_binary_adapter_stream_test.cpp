#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"
#include "CommonLib/streams/mem_dev.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_feature_set.h"
#include "mtl/utility/frame_budget.h"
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

namespace {

// One side of a connection: reads what the peer sent, takes and drops what is written to it.
class inbound_dev_t : public io::io_dev_t {
public:
    explicit inbound_dev_t(boost::shared_ptr<mem_dev_t> sent) : sent_(std::move(sent)) {}
    uint64_t read(void* buffer, uint64_t size) override { return sent_->read(buffer, size); }
    uint64_t write(const void*, uint64_t size) override { return size; }

private:
    const boost::shared_ptr<mem_dev_t> sent_;
};

// The frames a peer sends, written by a stream without a budget.
boost::shared_ptr<io::io_dev_t> frames_of(const std::vector<std::string>& messages) {
    auto dev = boost::make_shared<mem_dev_t>();
    mtl::utility::CMtlToBinaryAdapterStream writer(dev);
    for (const std::string& message : messages) {
        writer.WriteMessage(message);
    }
    dev->seek(0);
    return boost::make_shared<inbound_dev_t>(dev);
}

}  // namespace

// With a budget, a frame whose room does not fit beside what the stream and others hold is
// skipped and refused, and the next frame reads as sent; the stream gives what it holds back
// when it writes and when it ends. A text of up to 15 bytes takes no room of its own.
TEST(MtlToBinaryAdapterStream, AFrameBeyondItsBudgetIsSkippedAndRefusedAndTheStreamStaysInStep) {
    const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(100);
    {
        mtl::utility::CMtlToBinaryAdapterStream stream(
            frames_of({std::string(30, 'a'), std::string(98, 'x'), "short", std::string(40, 'd')}), budget);
        EXPECT_EQ(stream.ReadMessage(), std::string(30, 'a'));
        EXPECT_EQ(budget->in_use(), 30u);
        EXPECT_EQ(
            what_of([&] { stream.ReadMessage(); }),
            "The command frame of 98 bytes is refused: the command frames being read may take 100 bytes "
            "together, and 30 are taken.");
        EXPECT_EQ(stream.ReadMessage(), "short");
        EXPECT_EQ(stream.ReadMessage(), std::string(40, 'd'));
        EXPECT_EQ(budget->in_use(), 70u);
        stream.WriteMessage("answer");
        EXPECT_EQ(budget->in_use(), 0u);
    }
    {
        mtl::utility::CMtlToBinaryAdapterStream stream(frames_of({std::string(100, 'y')}), budget);
        EXPECT_EQ(stream.ReadMessage(), std::string(100, 'y'));  // exactly the budget fits
        EXPECT_EQ(budget->in_use(), 100u);
    }
    EXPECT_EQ(budget->in_use(), 0u);
}

// A frame announced larger than the budget and sent in part holds the room of what came (in
// steps that double from 1 MiB), not its announced length.
TEST(MtlToBinaryAdapterStream, AFrameSentInPartHoldsTheRoomOfWhatCame) {
    const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(5u << 19);  // 2.5 MiB
    auto sent = boost::make_shared<mem_dev_t>();
    const unsigned char length[4] = {0x00, 0x00, 0x30, 0x00};  // 3 MiB
    sent->write(length, sizeof length);
    const std::string part(3u << 19, 'p');  // 1.5 MiB of it, then the connection ends
    sent->write(part.data(), part.size());
    sent->seek(0);
    {
        mtl::utility::CMtlToBinaryAdapterStream stream(boost::make_shared<inbound_dev_t>(sent), budget);
        EXPECT_EQ(what_of([&] { stream.ReadMessage(); }), "Unable to read data from stream");
        EXPECT_EQ(budget->in_use(), 2u << 20);
    }
    EXPECT_EQ(budget->in_use(), 0u);
}

// A command whose argument document (and so the payload after it) or whose command document
// does not fit is refused whole, and the command after it reads as sent.
TEST(MtlToBinaryAdapterStream, ACommandWithARefusedFrameIsReadPastWhole) {
    const auto features = mtl::CMtlFeatureSet::CreateDefault();
    features->Add("BinaryTransferSupport12A");
    const std::string next_command = "<MTLCommand class=\"test\" method=\"Next\" />";
    const std::string next_args = "<MTLCommandArgs />";
    const std::string big(300, 'x');
    struct case_t {
        const char* name;
        std::vector<std::string> frames;
    };
    const case_t cases[] = {
        {"the argument document", {"<MTLCommand class=\"test\" method=\"Big\" />", big}},
        {"the argument document and its payload",
         {"<MTLCommand class=\"test\" method=\"Big\" binary=\"true\" />", big, big}},
        {"the command document", {big, "<MTLCommandArgs />"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> frames = c.frames;
        frames.push_back(next_command);
        frames.push_back(next_args);
        const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(200);
        mtl::utility::CMtlToBinaryAdapterStream stream(frames_of(frames), budget);
        EXPECT_NE(what_of<mtl::utility::frame_refused_exc_t>([&] {
                      mtl::CMTLCommand::Create(*features, stream);
                  }).find("The command frame of 300 bytes is refused"),
                  std::string::npos);
        stream.WriteMessage("");  // the answer
        EXPECT_EQ(mtl::CMTLCommand::Create(*features, stream)->GetMethod(), "Next");
    }
}
