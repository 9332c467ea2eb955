#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/logging/stack_trace.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/process_info.h"
#include "tests/support/log_capture.h"

namespace {

std::vector<std::string> g_lines;

// Collects the stack from inside the C library's qsort, so that one frame lies in a shared
// object.
int CollectingCompare(const void* a, const void* b) {
    if (g_lines.empty()) {
        g_lines = collect_stack_trace(0);
    }
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

uint64_t Hex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

}  // namespace

TEST(StackTrace, SharedObjectFramesShowTheOffsetFromTheLoadBase) {
    int values[] = {3, 1, 2};
    g_lines.clear();
    std::qsort(values, 3, sizeof(int), CollectingCompare);
    const std::regex line(
        R"(\[([ 0-9][0-9])\] Return address: \[(0x[0-9a-f]{16})\] Symbol address: \[(0x[0-9a-f]{16})\] Name: \[(.*)\] File: \[(.*)\]\.)");
    const auto maps = posix::proc::read_self_maps();
    bool libc_seen = false;
    for (size_t i = 0; i < g_lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(g_lines[i], m, line)) << g_lines[i];
        if (m[5].str().find("libc.so") == std::string::npos) {
            continue;
        }
        libc_seen = true;
        const uint64_t address = Hex(m[2]);
        for (const auto& mapping : maps) {
            if (mapping.start <= address && address < mapping.end) {
                EXPECT_EQ(Hex(m[3]), address - (mapping.start - mapping.offset)) << g_lines[i];
                EXPECT_EQ(m[5].str(), mapping.path);
            }
        }
    }
    EXPECT_TRUE(libc_seen);
    // Numbers below 10 are right-aligned with a blank.
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines[0].substr(0, 4), "[ 0]");
}

TEST(StackTrace, ErrorWithStackTraceWritesTheErrorThenTheFrames) {
    test_support::log_capture_t capture;
    log_error_with_stack_trace("POSIX: write returned 0. File: [/x].");
    const std::string bodies = capture.bodies();
    const std::string first = "         | ERR |POSIX: write returned 0. File: [/x].\n";
    ASSERT_EQ(bodies.compare(0, first.size(), first), 0) << bodies;
    const std::string rest = bodies.substr(first.size());
    EXPECT_EQ(rest.compare(0, 15, "         | [ 0]"), 0) << rest;
    EXPECT_NE(rest.find("Symbol address"), std::string::npos);
    EXPECT_EQ(rest.find("ERR |"), std::string::npos);
}

TEST(StackTrace, SkippingEveryFrameWritesNothing) {
    test_support::log_capture_t capture;
    log_stack_trace(100000);
    EXPECT_EQ(capture.text(), "");
}
