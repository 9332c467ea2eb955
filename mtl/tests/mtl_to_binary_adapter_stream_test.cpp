#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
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
#include "tests/support/log_capture.h"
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

// With a budget, a frame beyond its session's share (half the budget) is refused at its length
// word, one whose room does not fit beside what the others hold as its bytes come; either is
// skipped, and the next frame reads as sent. A frame of up to 64 KiB takes nothing from the
// budget, and a frame of exactly the share is taken when the session holds nothing else. The
// stream gives what it holds back when it writes and when it ends.
TEST(MtlToBinaryAdapterStream, AFrameBeyondItsShareOrTheBudgetIsSkippedAndRefusedAndTheStreamStaysInStep) {
    constexpr uint64_t kKiB = 1024;
    const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(4096 * kKiB);  // its share: 2 MiB
    ASSERT_EQ(budget->try_reserve(1536 * kKiB), mtl::utility::frame_budget_t::refusal_t::kNone);  // another
    {
        mtl::utility::CMtlToBinaryAdapterStream stream(
            frames_of({std::string(1024 * kKiB + 1, 'a'), std::string(1536 * kKiB, 'b'), "short",
                       std::string(70 * kKiB, 'c'), std::string(512 * kKiB, 'd'),
                       std::string(64 * kKiB, 'e')}),
            budget);
        EXPECT_EQ(stream.ReadMessage(), std::string(1024 * kKiB + 1, 'a'));
        EXPECT_EQ(budget->in_use(), 2560 * kKiB + 1);
        EXPECT_EQ(what_of([&] { stream.ReadMessage(); }),
                  "The command frame of 1572864 bytes is refused: the command frames of one session may take "
                  "2097152 bytes together (half of the 4194304 that all sessions' frames may take), and "
                  "1048577 are taken by this session.");
        EXPECT_EQ(stream.ReadMessage(), "short");
        EXPECT_EQ(stream.ReadMessage(), std::string(70 * kKiB, 'c'));
        ASSERT_EQ(budget->try_reserve(1200 * kKiB), mtl::utility::frame_budget_t::refusal_t::kNone);
        EXPECT_EQ(what_of([&] { stream.ReadMessage(); }),
                  "The command frame of 524288 bytes is refused: the command frames being read may take "
                  "4194304 bytes together, and 3921921 are taken.");
        EXPECT_EQ(stream.ReadMessage(), std::string(64 * kKiB, 'e'));  // takes nothing
        EXPECT_EQ(budget->in_use(), 3830 * kKiB + 1);
        stream.WriteMessage("answer");
        EXPECT_EQ(budget->in_use(), 2736 * kKiB);
    }
    budget->release(2736 * kKiB);
    {
        const std::string share(2048 * kKiB, 'y');
        mtl::utility::CMtlToBinaryAdapterStream stream(frames_of({"<MTLCommand />", share}), budget);
        EXPECT_EQ(stream.ReadMessage(), "<MTLCommand />");
        EXPECT_EQ(stream.ReadMessage(), share);  // exactly the share, beside the command's small frame
        EXPECT_EQ(budget->in_use(), 2048 * kKiB);
    }
    EXPECT_EQ(budget->in_use(), 0u);
}

// A device over one end of a loopback connection whose close, from any thread, ends a read that
// is blocked in it, as the session's TLS device's does.
class shut_socket_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    explicit shut_socket_dev_t(int fd) : fd_(fd) {}
    ~shut_socket_dev_t() override { ::close(fd_); }
    uint64_t read(void* buffer, uint64_t size) override {
        const ssize_t got = ::recv(fd_, buffer, size, 0);
        return got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    uint64_t write(const void* buffer, uint64_t size) override {
        const ssize_t sent = ::send(fd_, buffer, size, MSG_NOSIGNAL);
        return sent > 0 ? static_cast<uint64_t>(sent) : 0;
    }
    void close() override { ::shutdown(fd_, SHUT_RDWR); }

private:
    const int fd_;
};

// Writes all of `bytes` to `fd`.
void send_all(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(sent, 0) << std::strerror(errno);
        done += static_cast<size_t>(sent);
    }
}

std::string length_word(uint32_t length) {
    return std::string({static_cast<char>(length), static_cast<char>(length >> 8),
                        static_cast<char>(length >> 16), static_cast<char>(length >> 24)});
}

// A frame announced large and sent in part holds the room of what came, in steps of an eighth of
// it (1 MiB at least), not its announced length; the room is what the reader really took.
TEST(MtlToBinaryAdapterStream, AFrameSentInPartHoldsTheRoomOfWhatCame) {
    const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(256u << 20);
    const auto pair = test_support::make_loopback_pair();
    mtl::utility::CMtlToBinaryAdapterStream stream(boost::make_shared<shut_socket_dev_t>(pair.server),
                                                   budget);
    constexpr size_t kSent = (21u << 20) / 2;  // 10.5 MiB of 64 MiB
    const std::string sent = length_word(64u << 20) + std::string(kSent, 'p');
    test_support::allocation_watch_t watch;
    std::string failure;
    std::thread reader([&] { failure = what_of([&] { stream.ReadMessage(); }); });
    send_all(pair.client, sent);
    ASSERT_TRUE(budget->wait_in_use(kSent, std::chrono::seconds(10)));
    const uint64_t held = budget->in_use();
    EXPECT_LE(held, kSent + kSent / 8 + (1u << 20));
    ::close(pair.client);  // the peer goes: the read fails and gives the room back
    reader.join();
    if (test_support::kAllocationsWatched) {  // the address sanitizer's hooks
        EXPECT_GE(watch.largest(), held);
        EXPECT_LE(watch.largest(), held + 1);  // and the text's terminator
    }
    EXPECT_EQ(failure, "Unable to read data from stream");
    EXPECT_EQ(budget->in_use(), 0u);
}

// A frame that has begun must be whole by its deadline: one whose peer stalls in its length word
// or in its payload is cut (the device closed, a line that names the peer and the length), its
// room given back, and the read says why; a session waiting between frames is not cut, and a
// frame that is whole in time is read.
TEST(MtlToBinaryAdapterStream, AFrameNotWholeByItsDeadlineIsCutAndGivesItsRoomBack) {
    constexpr auto kBase = std::chrono::milliseconds(300);
    struct case_t {
        const char* name;
        std::string sent;  // then the peer stalls
        std::string named;
    };
    const case_t cases[] = {
        {"two bytes of the length word", std::string("\x05\x00", 2), "The command frame of unknown length"},
        {"3 MiB of a frame of 8 MiB", length_word(8u << 20) + std::string(3u << 20, 's'),
         "The command frame of 8388608 bytes"},
        {"a small frame's first bytes", length_word(100) + "abc", "The command frame of 100 bytes"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(64u << 20);
        budget->set_deadline_rule({kBase, 0});
        const auto pair = test_support::make_loopback_pair();
        mtl::utility::CMtlToBinaryAdapterStream stream(boost::make_shared<shut_socket_dev_t>(pair.server),
                                                       budget, "remote: peer-a");
        test_support::log_capture_t capture;
        // Idle between frames for longer than a frame may take: not cut.
        std::this_thread::sleep_for(2 * kBase);
        send_all(pair.client, length_word(3) + "one");
        EXPECT_EQ(stream.ReadMessage(), "one");
        std::string failure;
        std::thread reader([&] { failure = what_of([&] { stream.ReadMessage(); }); });
        send_all(pair.client, c.sent);
        reader.join();
        EXPECT_EQ(
            failure,
            c.named +
                " from 'remote: peer-a' was not whole within 300 ms of its first byte: the session is cut.");
        EXPECT_NE(capture.text().find(
                      "WARN|" + c.named +
                      " from 'remote: peer-a' is not whole 300 ms after its first byte: the session is "
                      "cut."),
                  std::string::npos)
            << capture.text();
        EXPECT_EQ(budget->in_use(), 0u);
        ::close(pair.client);
    }
}

// A peer that sends a frame's length word, `sent` bytes of its payload and then `after`, and
// ends; `at_end` runs when the reader has taken all of it.
class filler_dev_t : public io::io_dev_t {
public:
    filler_dev_t(uint32_t length, uint64_t sent, std::string after, std::function<void()> at_end)
        : head_(length_word(length)), sent_(sent), after_(std::move(after)), at_end_(std::move(at_end)) {}
    uint64_t read(void* buffer, uint64_t size) override {
        char* const out = static_cast<char*>(buffer);
        uint64_t given = 0;
        while (given < size) {
            const uint64_t tail_at = head_.size() + sent_;
            uint64_t count = 0;
            if (at_ < head_.size()) {
                count = std::min<uint64_t>(size - given, head_.size() - at_);
                std::memcpy(out + given, head_.data() + at_, count);
            } else if (at_ < tail_at) {
                count = std::min<uint64_t>(size - given, tail_at - at_);
                std::memset(out + given, 'f', count);
            } else if (at_ < tail_at + after_.size()) {
                count = std::min<uint64_t>(size - given, tail_at + after_.size() - at_);
                std::memcpy(out + given, after_.data() + (at_ - tail_at), count);
            } else {
                break;
            }
            given += count;
            at_ += count;
        }
        if (given == 0 && at_end_) {
            at_end_();
            at_end_ = nullptr;
        }
        return given;
    }
    uint64_t write(const void*, uint64_t size) override { return size; }

private:
    const std::string head_;
    const uint64_t sent_;
    const std::string after_;
    std::function<void()> at_end_;
    uint64_t at_ = 0;
};

// The bound of one frame alone at the protocol's largest size: under the default budget (1 GiB,
// a session's share 512 MiB) a frame of 1 GiB is refused at its length word, with the bound, and
// read past; from a budget of 2 GiB on it is taken, its room growing with its bytes.
TEST(MtlToBinaryAdapterStream, AFrameOfTheLargestSizeIsRefusedUnderTheDefaultBudgetAndTakenFromTwoGiB) {
    constexpr uint32_t kLargest = mtl::utility::CMtlToBinaryAdapterStream::kMaxFrameSize;
    {
        const auto budget = boost::make_shared<mtl::utility::frame_budget_t>();
        uint64_t held_at_end = 1;
        mtl::utility::CMtlToBinaryAdapterStream stream(
            boost::make_shared<filler_dev_t>(kLargest, kLargest, length_word(2) + "ok",
                                             [&] { held_at_end = budget->in_use(); }),
            budget);
        EXPECT_EQ(what_of<mtl::utility::frame_refused_exc_t>([&] { stream.ReadMessage(); }),
                  "The command frame of 1073741824 bytes is refused: the command frames of one session may "
                  "take 536870912 bytes together (half of the 1073741824 that all sessions' frames may "
                  "take), and 0 are taken by this session.");
        EXPECT_EQ(stream.ReadMessage(), "ok");
        EXPECT_EQ(what_of([&] { stream.ReadMessage(); }), "Unable to read data from stream");
        EXPECT_EQ(held_at_end, 0u);
    }
    {
        constexpr uint64_t kSent = 8u << 20;
        const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(2048ull << 20);
        uint64_t held_at_end = 0;
        mtl::utility::CMtlToBinaryAdapterStream stream(
            boost::make_shared<filler_dev_t>(kLargest, kSent, std::string(),
                                             [&] { held_at_end = budget->in_use(); }),
            budget);
        EXPECT_EQ(what_of([&] { stream.ReadMessage(); }), "Unable to read data from stream");
        EXPECT_GE(held_at_end, kSent);
        EXPECT_LE(held_at_end, kSent + (1u << 20));
        EXPECT_EQ(budget->in_use(), 0u);
    }
}

// A command whose argument document (and so the payload after it) or whose command document
// does not fit is refused whole, and the command after it reads as sent.
TEST(MtlToBinaryAdapterStream, ACommandWithARefusedFrameIsReadPastWhole) {
    const auto features = mtl::CMtlFeatureSet::CreateDefault();
    features->Add("BinaryTransferSupport12A");
    const std::string next_command = "<MTLCommand class=\"test\" method=\"Next\" />";
    const std::string next_args = "<MTLCommandArgs />";
    const std::string big(300 * 1024, 'x');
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
        const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(400 * 1024);
        mtl::utility::CMtlToBinaryAdapterStream stream(frames_of(frames), budget);
        EXPECT_NE(what_of<mtl::utility::frame_refused_exc_t>([&] {
                      mtl::CMTLCommand::Create(*features, stream);
                  }).find("The command frame of 307200 bytes is refused"),
                  std::string::npos);
        stream.WriteMessage("");  // the answer
        EXPECT_EQ(mtl::CMTLCommand::Create(*features, stream)->GetMethod(), "Next");
    }
}
