/*
 * Exercises the device layer: exact and repeated transfers, the closing helpers, the one-way
 * adapters, and the memory device and stream. Short transfers come from a device that moves a
 * limited number of bytes per call, and failed closes from a local device that throws on demand.
 * Refusals are compared by their full message text, and the closing helpers also by the log lines
 * captured while they run. A log capture has to exist before the call whose output it checks, so
 * each is created just ahead of that call.
 */
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/close_dev.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/io_dev_adapter.h"
#include "CommonLib/streams/mem_dev.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/tests/short_dev.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using mem_dev_t = io::mem_dev_tt<cnt::array_t<char>>;

using test_support::short_dev_t;
using test_support::what_of;

// A closeable device whose close fails on demand.
class closeable_test_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    explicit closeable_test_dev_t(bool fail) : fail_(fail) {}
    uint64_t read(void*, uint64_t) override { return 0; }
    uint64_t write(const void*, uint64_t size) override { return size; }
    // The count goes up before the throw, so the message carries the number of the attempt: the
    // first failure reads "close failed 1", the second "close failed 2". Tests use that number to
    // tell the attempts apart in the log.
    void close() override {
        ++closes;
        if (fail_) {
            throw exc::runtime_exc_t("close failed %1", closes);
        }
    }
    int closes = 0;

private:
    bool fail_;
};

// The type in this text is the mangled name of io::io_dev_t, the pointer's static type, not of the
// object behind it. That is why a memory device and a binary stream both produce exactly this
// line.
const char kNotCloseable[] = "dmn      | IO device does not support close method. Type: [N2io8io_dev_tE]\n";

}  // namespace

TEST(ExactTransfer, ShortReadAndWriteFailAfterOneDeviceCall) {
    auto dev = boost::make_shared<short_dev_t>(2);
    io::binary_stream_tt stream(dev);
    char buffer[4] = {};
    EXPECT_EQ(what_of([&] { io::read_exact(stream, buffer, 4); }),
              "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4).");
    // A single device call shows that read_exact does not ask again after a short count: 2 of 4
    // bytes is already a failure.
    EXPECT_EQ(dev->calls, 1);
    EXPECT_EQ(what_of([&] { io::write_exact(stream, buffer, 4); }),
              "Failed to write value to the binary stream: written less bytes (2) than expected (4).");
    EXPECT_EQ(dev->calls, 2);
    // A plain read through the stream returns the device's count unchanged.
    EXPECT_EQ(stream.read(buffer, 4), 2u);
}

TEST(ExactTransfer, ReadUntilCompleteAsksAgainAfterPartialReadsAndStopsAtTheEnd) {
    auto dev = boost::make_shared<short_dev_t>(2);
    io::binary_stream_tt stream(dev);
    char buffer[5] = {};
    EXPECT_EQ(io::read_until_complete(stream, buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "rrrrr");
    // The device gives 2 bytes per call, so 5 bytes take three calls: 2, 2 and 1.
    EXPECT_EQ(dev->calls, 3);

    auto memory = boost::make_shared<mem_dev_t>(boost::make_shared<cnt::array_t<char>>(3, 'm'));
    io::binary_stream_tt ending(memory);
    // Only 3 bytes exist, so the end of the data yields a count below the request instead of an
    // exception; a further call returns 0.
    EXPECT_EQ(io::read_until_complete(ending, buffer, 5), 3u);
    EXPECT_EQ(io::read_until_complete(ending, buffer, 5), 0u);
}

TEST(CloseDev, EmptyCloseableAndNotCloseableReferences) {
    boost::shared_ptr<io::io_dev_t> empty;
    io::close_dev(empty);
    EXPECT_FALSE(empty);

    auto closeable = boost::make_shared<closeable_test_dev_t>(false);
    // The second reference keeps the object alive after close_dev resets dev, so its close count
    // can still be read.
    boost::shared_ptr<io::io_dev_t> dev = closeable;
    io::close_dev(dev);
    EXPECT_FALSE(dev);
    EXPECT_EQ(closeable->closes, 1);

    test_support::log_capture_t capture;
    boost::shared_ptr<io::io_dev_t> memory = boost::make_shared<mem_dev_t>();
    io::close_dev(memory);
    // A device that cannot be closed keeps its reference, unlike one that was closed; the only
    // trace is the log line, one for each of the two calls.
    EXPECT_TRUE(memory);
    boost::shared_ptr<io::io_dev_t> stream = boost::make_shared<io::binary_stream_tt>(memory);
    io::close_dev(stream);
    EXPECT_TRUE(stream);
    EXPECT_EQ(capture.bodies(), std::string(kNotCloseable) + kNotCloseable);
}

TEST(CloseDev, FailingCloseKeepsTheReference) {
    auto closeable = boost::make_shared<closeable_test_dev_t>(true);
    boost::shared_ptr<io::io_dev_t> dev = closeable;
    // The exception leaves close_dev before the reference is reset, so the caller still holds the
    // device and can try again.
    EXPECT_EQ(what_of([&] { io::close_dev(dev); }), "close failed 1");
    EXPECT_TRUE(dev);

    test_support::log_capture_t capture;
    // The quiet form makes the second attempt on the same object. It logs the failure instead of
    // throwing and drops the reference even though the close failed.
    io::close_dev_quietly(dev);
    EXPECT_FALSE(dev);
    EXPECT_EQ(capture.bodies(), "         | ERR |close failed 2\n");
}

TEST(CloseDevLogged, FailingCloseIsTriedTwiceAndLoggedWithoutThrowing) {
    auto closeable = boost::make_shared<closeable_test_dev_t>(true);
    const boost::shared_ptr<io::io_dev_t> dev = closeable;
    test_support::log_capture_t capture;
    io::close_dev_logged(dev);
    EXPECT_TRUE(dev);
    EXPECT_EQ(closeable->closes, 2);
    // The line of the second attempt comes first and that of the first attempt last, with the
    // general failure line between them.
    EXPECT_EQ(capture.bodies(),
              "         | ERR |close failed 2\n"
              "         | ERR |Failed to close I/O device\n"
              "         | ERR |close failed 1\n");
}

TEST(CloseDevLogged, DeviceWithoutCloseIsReportedTwice) {
    // The reference is const, so close_dev_logged cannot reset it and the device stays held
    // whatever the outcome.
    const boost::shared_ptr<io::io_dev_t> dev = boost::make_shared<mem_dev_t>();
    test_support::log_capture_t capture;
    io::close_dev_logged(dev);
    EXPECT_TRUE(dev);
    EXPECT_EQ(capture.bodies(), std::string(kNotCloseable) + kNotCloseable);
}

TEST(IoDevAdapter, ForwardsItsHalfAndRefusesTheOther) {
    mem_dev_t memory;
    // The adapter is given a plain pointer to a local object. The device is declared first and
    // therefore destroyed after the adapter.
    const boost::shared_ptr<io::io_dev_t> writer = io::io_dev_write_adapter_t<>::create(&memory);
    EXPECT_EQ(writer->write("abc", 3), 3u);
    char buffer[3] = {};
    EXPECT_EQ(what_of([&] { writer->read(buffer, 3); }),
              "Method [read] not implemented for io::io_dev_write_adapter_t.");

    // The reader works on a new device over a copy of the bytes, because the first device's
    // position already stands at 3, behind "abc".
    mem_dev_t source(
        boost::make_shared<cnt::array_t<char>>(memory.get_buffer()->begin(), memory.get_buffer()->end()));
    const boost::shared_ptr<io::io_dev_t> reader = io::io_dev_read_adapter_t<>::create(&source);
    io::binary_stream_tt stream(reader);
    io::read_exact(stream, buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(what_of([&] { reader->write("x", 1); }),
              "Method [write] not implemented for io::io_dev_read_adapter_t.");
}

TEST(BinaryStream, CopySharesTheDevice) {
    auto memory = boost::make_shared<mem_dev_t>();
    io::binary_stream_tt first(memory);
    io::binary_stream_tt second(first);
    io::write_exact(first, "ab", 2);
    // Both streams move the one position of the shared device, so "cd" lands behind "ab" instead
    // of over it.
    io::write_exact(second, "cd", 2);
    EXPECT_EQ(std::string(memory->get_buffer()->begin(), memory->get_buffer()->end()), "abcd");
    EXPECT_EQ(second.get_dev(), first.get_dev());
}

TEST(MemDev, SeekSkipAndGrowth) {
    auto buffer = boost::make_shared<cnt::array_t<char>>(10, 'x');
    mem_dev_t dev(buffer);
    dev.seek(4);
    EXPECT_EQ(
        what_of([&] { dev.seek(11); }),
        "Failed to seek memory stream pointer : out of the buffer (buffer size '10', current offset '4', "
        "seek offset '11').");
    EXPECT_EQ(dev.get_pos(), 4u);
    // The refused seek left the position at 4, and 4 + 7 = 11 is past the size of 10. Seeking to
    // 10 itself is allowed, since the end is a valid position.
    EXPECT_EQ(
        what_of([&] { dev.skip(7); }),
        "Failed to seek memory stream pointer : out of the buffer (buffer size '10', current offset '4', "
        "seek size '7').");
    dev.seek(10);
    dev.seek(0);
    dev.write("abc", 3);
    EXPECT_EQ(dev.size(), 10u);
    dev.seek(8);
    // Writing 5 bytes at 8 overwrites the last 2 of the 10 and appends 3, which makes 13. The
    // bytes appear in the caller's array because the device works on it directly.
    dev.write("12345", 5);
    EXPECT_EQ(std::string(buffer->begin(), buffer->end()), "abcxxxxx12345");
    dev.seek(6);
    char out[8];
    // From position 6 of 13 there are 7 bytes left, so a request for 8 comes back short, and the
    // next one gives 0.
    EXPECT_EQ(dev.read(out, 8), 7u);
    EXPECT_EQ(dev.read(out, 8), 0u);
}

TEST(MemStream, WritesExactlyTheBytesAndReadsThemBack) {
    io::mem_stream_tt<cnt::array_t<char>> out;
    io::write_exact(out, "0123456789", 10);
    EXPECT_EQ(out.get_buffer()->size(), 10u);
    EXPECT_EQ(out.remaining(), 0u);
    EXPECT_EQ(out.get_mem_dev()->get_pos(), 10u);
    EXPECT_FALSE(out.get_mem_dev()->get_data_buffer());

    // A new stream over the same buffer starts at its first byte, although the writing stream
    // stands at 10; after 4 bytes 6 remain.
    io::mem_stream_tt<cnt::array_t<char>> in(out.get_buffer());
    char head[4];
    io::read_exact(in, head, 4);
    EXPECT_EQ(in.remaining(), 6u);
}
