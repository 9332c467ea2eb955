/*
 * Checks what a message stream does when it implements only the two text methods and inherits the
 * rest. Binary writes then add no message, binary reads give nothing, and the feature numbers
 * tried are all unsupported.
 */
#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/streams/mtl_stream.h"

namespace {

// The least stream: messages only, kept in memory in the order written.
class text_only_stream_t : public mtl::CMTLStream {
public:
    std::string ReadMessage() override {
        // The queue must not be empty here, since front() on an empty deque is undefined; a
        // message has to be written first.
        const std::string text = messages.front();
        messages.pop_front();
        return text;
    }
    void WriteMessage(const std::string& text) override { messages.push_back(text); }

    std::deque<std::string> messages;
};

}  // namespace

TEST(CMTLStream, StreamWithMessagesOnlyCarriesTextAndNoPayloads) {
    text_only_stream_t concrete;
    mtl::CMTLStream& stream = concrete;
    stream.WriteMessage("<MTLCommand class=\"zfs\" method=\"Ping\" />");
    stream.WriteBinary("abc", 3);
    stream.Flush();
    EXPECT_EQ(concrete.messages.size(), 1u);
    EXPECT_EQ(stream.ReadMessage(), "<MTLCommand class=\"zfs\" method=\"Ping\" />");
    EXPECT_TRUE(stream.ReadBinary().empty());
    for (const int feature : {0, 1, 10, 255}) {
        SCOPED_TRACE(feature);
        EXPECT_FALSE(stream.SupportsFeature(feature));
    }
}
