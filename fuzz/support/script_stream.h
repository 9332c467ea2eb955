// An MTL stream for the fuzz targets of the command protocol: it hands out the messages and
// payloads it was given, in order, and records what is written to it. Reading past the last
// one raises the library's error, as a closed peer does.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mtl_stream.h"

namespace fuzz_support {

class script_stream_t : public mtl::CMTLStream {
public:
    explicit script_stream_t(bool binary) : binary_(binary) {}

    std::deque<std::string> incoming;  // messages and payloads alike, in the order read
    std::vector<std::string> written;  // messages and payloads alike, in the order written

    std::string ReadMessage() override { return take(); }
    void WriteMessage(const std::string& text) override { written.push_back(text); }
    std::vector<char> ReadBinary() override {
        const std::string payload = take();
        return std::vector<char>(payload.begin(), payload.end());
    }
    void WriteBinary(const void* data, size_t size) override {
        written.emplace_back(static_cast<const char*>(data), size);
    }
    bool SupportsFeature(int feature) override { return binary_ && feature == 10; }

private:
    std::string take() {
        if (incoming.empty()) {
            throw exc::runtime_exc_t("The peer closed the stream.");
        }
        std::string next = std::move(incoming.front());
        incoming.pop_front();
        return next;
    }

    bool binary_;
};

// The pieces of `text` between zero bytes (a message of the protocol holds none).
inline std::deque<std::string> split_at_zero(const std::string& text) {
    std::deque<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\0', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

}  // namespace fuzz_support
