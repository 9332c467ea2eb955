#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/log_capture.h"

namespace {

std::string Bytes(const cnt::array_t<char>& data) {
    return std::string(data.begin(), data.end());
}

// Replaces every "secret" with "***".
class word_filter_t : public logging::log_filter_t {
public:
    std::string filter(const std::string& text) override {
        std::string out = text;
        for (size_t at = out.find("secret"); at != std::string::npos; at = out.find("secret", at)) {
            out.replace(at, 6, "***");
        }
        return out;
    }
    void add_items(const std::map<std::string, std::string>&) override {}
    void remove_items(const std::list<std::string>&) override {}
};

}  // namespace

TEST(ExcBase, TextsAreRebuiltFromTheLines) {
    struct Case {
        const char* what;
        std::vector<exc::exc_base_t::line_t> lines;
        std::string expected_what;
        std::string expected_plain;
    } cases[] = {
        {"empty message", {{"", false}}, "", ""},
        {"message with a break stays one line",
         {{"a\nb", false}, {"c\nd", true}},
         "a\nb\n--tr:c\nd",
         "a\nb\nc\nd"},
        {"message then trace", {{"M", false}, {"T", true}}, "M\n--tr:T", "M\nT"},
        {"A B C", {{"A", false}, {"B", true}, {"C", false}}, "A\n--tr:B\nC", "A\nB\nC"},
        {"no lines", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exc::runtime_exc_t e;
        for (const auto& line : c.lines) {
            line.is_trace ? e.add_trace(line.text) : e.add_message(line.text);
        }
        EXPECT_EQ(e.what(), c.expected_what);
        EXPECT_EQ(e.plain_text(), c.expected_plain);
        EXPECT_EQ(e.lines().size(), c.lines.size());
    }
    const exc::runtime_exc_t empty("");
    EXPECT_EQ(empty.lines().size(), 1u);
    EXPECT_EQ(empty.first_line(), "");
    EXPECT_EQ(exc::runtime_exc_t().first_line(), "");
    EXPECT_EQ(exc::runtime_exc_t("inner").first_line(), "inner");
}

TEST(TraceInfo, FirstPropertyWinsAndEventsAreNeverMerged) {
    exc::trace_info_t info;
    info.set_property("host", "a").set_property("host", "b").add_event(exc::connection_failure);

    exc::trace_info_t more;
    more.set_property("host", "c")
        .set_property("port", "6960")
        .add_event(exc::connection_failure)
        .add_event(6, "x");
    info.merge(more);

    EXPECT_EQ(info.properties().at("host"), "a");
    EXPECT_EQ(info.properties().at("port"), "6960");
    ASSERT_EQ(info.events().size(), 3u);
    EXPECT_EQ(info.to_text(),
              "--tr:property:host:a--tr:property:port:6960--tr:event:1:\n--tr:event:1:\n--tr:event:6:x\n");

    info.merge(info);  // into itself: the events double once
    EXPECT_EQ(info.events().size(), 6u);
    EXPECT_EQ(exc::trace_info_t().to_text(), "");
}

TEST(ExcOperations, WhatWithTraceInfo) {
    exc::runtime_exc_t plain("M");
    EXPECT_EQ(exc::get_what_with_trace_info(plain), "M");  // no trailing line break
    exc::runtime_exc_t marked("M");
    marked.trace_info().set_property("k", "v").add_event(exc::connection_closed, "gone");
    EXPECT_EQ(exc::get_what_with_trace_info(marked), "M\n--tr:property:k:v--tr:event:5:gone\n");
    EXPECT_EQ(exc::get_what_with_trace_info(std::out_of_range("range")), "range");
}

TEST(ExcOperations, HasTraceEvent) {
    exc::runtime_exc_t e("socket");
    e.add_event(exc::connection_failure).add_event(exc::socket_failure);
    struct Case {
        int id;
        bool expected;
    } cases[] = {{1, true}, {5, false}, {6, true}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(exc::has_trace_event(c.id, e), c.expected);
    }
    EXPECT_FALSE(exc::has_trace_event(5, std::runtime_error("plain")));
}

TEST(ExcBase, AddEventKeepsTheClassOfTheThrownObject) {
    try {
        throw exc::runtime_exc_t("closed").add_event(exc::connection_closed);
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_TRUE(exc::has_trace_event(exc::connection_closed, e));
        return;
    } catch (...) {
    }
    FAIL() << "the marked exception lost its class";
}

TEST(ExcOperations, CloneCarriesEverythingAcrossThreadsAndRaisesAsItsOwnClass) {
    boost::shared_ptr<exc::exc_base_t> stored;
    uint64_t worker_id = 0;
    std::thread worker([&] {
        worker_id = util::get_current_thread_id();
        try {
            exc::runtime_exc_t e("Connection closed by client.");
            e.set_code(7);
            e.add_trace("Failed to read.");
            e.trace_info().set_property("peer", "10.0.0.2").add_event(exc::connection_closed);
            throw e;
        } catch (const std::exception& e) {
            stored = exc::clone_exception(e);
        }
    });
    worker.join();
    ASSERT_TRUE(stored);

    try {
        stored->clone()->raise();
        FAIL() << "raise returned";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(), "Connection closed by client.\n--tr:Failed to read.");
        EXPECT_EQ(e.get_code(), 7);
        EXPECT_EQ(e.thread_id(), worker_id);
        EXPECT_NE(e.thread_id(), util::get_current_thread_id());
        EXPECT_TRUE(exc::has_trace_event(exc::connection_closed, e));
        EXPECT_EQ(e.trace_info().properties().at("peer"), "10.0.0.2");
    }

    // A foreign exception becomes a runtime error whose one line is its text.
    const auto foreign = exc::clone_exception(std::out_of_range("index 3"));
    ASSERT_NE(dynamic_cast<exc::runtime_exc_t*>(foreign.get()), nullptr);
    EXPECT_STREQ(foreign->what(), "index 3");
    EXPECT_EQ(static_cast<exc::runtime_exc_t&>(*foreign).get_code(), 0);
}

TEST(ExcBase, BaseClassIsClonedAndRaisedAsTheBase) {
    const exc::exc_base_t base("base");
    EXPECT_THROW(base.clone()->raise(), exc::exc_base_t);
    EXPECT_EQ(dynamic_cast<exc::runtime_exc_t*>(base.clone().get()), nullptr);
}

TEST(CRuntimeExcWithStack, RecordsTheStackOnceAsTraceLines) {
    const exc::CRuntimeExcWithStack e("Unable to cast");
    const auto& lines = e.lines();
    ASSERT_GE(lines.size(), 3u) << e.what();
    EXPECT_EQ(lines[0].text, "Unable to cast");
    EXPECT_FALSE(lines[0].is_trace);
    EXPECT_EQ(lines[1].text, "Stack:");
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].is_trace);
    }
    EXPECT_EQ(lines[2].text.rfind("[ 0] Return address: [0x", 0), 0u) << lines[2].text;

    const auto copy = exc::clone_exception(e);
    ASSERT_NE(dynamic_cast<exc::CRuntimeExcWithStack*>(copy.get()), nullptr);
    EXPECT_STREQ(copy->what(), e.what());  // same lines, no second stack
}

TEST(ExcOperations, FilteredCloneLeavesTheCaughtExceptionAlone) {
    exc::runtime_exc_t e("user secret rejected");
    e.add_trace("Failed to log on with secret.");
    e.trace_info().set_property("secret", "secret");
    const exc::exc_filter_t filter(
        boost::make_shared<exc::exc_msg_filter_t>(boost::make_shared<word_filter_t>()));

    const auto copy = exc::clone_exception_filtered(filter, e);
    EXPECT_STREQ(copy->what(), "user *** rejected\n--tr:Failed to log on with ***.");
    EXPECT_EQ(copy->trace_info().properties().at("secret"), "secret");  // trace info is not filtered
    EXPECT_STREQ(e.what(), "user secret rejected\n--tr:Failed to log on with secret.");

    const auto unfiltered = exc::clone_exception_filtered(exc::exc_filter_t(), e);
    EXPECT_STREQ(unfiltered->what(), e.what());
}

TEST(ExcBase, ByteFormOfTheBody) {
    cnt::CBufWriter empty;
    exc::runtime_exc_t().serialize(empty);
    EXPECT_EQ(Bytes(*empty.GetData()), std::string(16, '\0'));  // three counts and the code

    cnt::CBufWriter abc;
    exc::exc_base_t("abc").serialize(abc);
    EXPECT_EQ(Bytes(*abc.GetData()), std::string("\x01\0\0\0\x03\0\0\0abc\0\0\0\0\0\0\0\0\0", 20));
}

TEST(ExcBase, ByteFormRoundTrip) {
    exc::runtime_exc_t source("M");
    source.add_trace("L1");
    source.set_code(-3);
    source.trace_info().set_property("k", "v").add_event(exc::terminated, "stop");

    cnt::CBufWriter writer;
    source.serialize(writer);
    CBufReader reader(writer.GetData());
    exc::runtime_exc_t copy;
    copy.deserialize(reader);

    EXPECT_STREQ(copy.what(), "M\n--tr:L1");
    EXPECT_EQ(copy.plain_text(), "M\nL1");
    EXPECT_EQ(copy.get_code(), -3);
    EXPECT_EQ(copy.trace_info().to_text(), source.trace_info().to_text());
    EXPECT_EQ(copy.thread_id(), util::get_current_thread_id());
}

TEST(ExcBase, ByteFormReaderDropsUnknownEventsAndIgnoresNegativeCounts) {
    cnt::CBufWriter w;
    w.WriteInt32(-1);  // lines
    w.WriteInt32(0);   // properties
    w.WriteInt32(2);   // events
    w.WriteInt32(9);
    w.WriteString("odd");
    w.WriteInt32(5);
    w.WriteString("");
    CBufReader reader(w.GetData());
    exc::exc_base_t e("old");
    std::string output;
    {
        test_support::log_capture_t capture;
        e.deserialize(reader);
        output = capture.bodies();
    }
    EXPECT_TRUE(e.lines().empty());
    EXPECT_STREQ(e.what(), "");
    ASSERT_EQ(e.trace_info().events().size(), 1u);
    EXPECT_EQ(e.trace_info().events().front().id, 5);
    EXPECT_EQ(output, "         | WARN|Unexpected trace event: [9]. Info: odd.\n");
}

TEST(ExcBase, DamagedByteFormLeavesTheExceptionUnchanged) {
    cnt::CBufWriter w;
    w.WriteInt32(1);
    w.WriteString("line");  // the trace flag and everything after it are missing
    CBufReader reader(w.GetData());
    exc::runtime_exc_t e("kept");
    e.set_code(4);
    try {
        e.deserialize(reader);
        FAIL() << "a short payload was accepted";
    } catch (const exc::runtime_exc_t& failure) {
        EXPECT_STREQ(failure.what(),
                     "Out of the buffer, buffer size '12', struct size '1', buffer pointer '12'.\n"
                     "--tr:Failed to extract boolean value from buffer.");
    }
    EXPECT_STREQ(e.what(), "kept");
    EXPECT_EQ(e.get_code(), 4);
}
