// test_support::memory_mtl_stream_t: a command message stream held in memory, for tests and
// benchmarks of the command protocol. What is written can be read back in the same order, and
// `events` records every operation in order ("message: <text>", "binary: <size>", "flush"):
//
//   test_support::memory_mtl_stream_t stream(true);   // carries binary payloads
//   command.Write(*features, stream);
//   EXPECT_EQ(stream.events, (std::vector<std::string>{"message: <MTLCommand ... />", ...}));
//   auto back = mtl::CMTLCommand::Create(*features, stream);
//
// Reading past the written messages throws std::runtime_error "No message to read", like a
// closed stream; a missing payload reads as none. Not synchronised.
#pragma once

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonLib/streams/mtl_stream.h"

namespace test_support {

class memory_mtl_stream_t : public mtl::CMTLStream {
public:
    // `binary`: whether the stream answers true for the binary-transfer feature (10).
    explicit memory_mtl_stream_t(bool binary = false) : binary_(binary) {}

    std::string ReadMessage() override {
        if (messages.empty()) {
            throw std::runtime_error("No message to read");
        }
        std::string text = std::move(messages.front());
        messages.pop_front();
        return text;
    }
    void WriteMessage(const std::string& text) override {
        events.push_back("message: " + text);
        messages.push_back(text);
    }
    void Flush() override { events.push_back("flush"); }
    std::vector<char> ReadBinary() override {
        if (payloads.empty()) {
            return {};
        }
        std::vector<char> bytes = std::move(payloads.front());
        payloads.pop_front();
        return bytes;
    }
    void WriteBinary(const void* data, size_t size) override {
        events.push_back("binary: " + std::to_string(size));
        const char* bytes = static_cast<const char*>(data);
        payloads.emplace_back(bytes, bytes + size);
    }
    bool SupportsFeature(int feature) override { return binary_ && feature == 10; }

    // Forgets what was written and recorded.
    void Clear() {
        messages.clear();
        payloads.clear();
        events.clear();
    }

    std::deque<std::string> messages;
    std::deque<std::vector<char>> payloads;
    std::vector<std::string> events;

private:
    bool binary_;
};

}  // namespace test_support
