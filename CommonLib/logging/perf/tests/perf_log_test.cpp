// The process-wide performance log and the event API: payloads as the fixed overloads and the
// typed arguments lay them out, the filter and its fills, the start records, and what happens
// to events while the log has no writer.
#include <time.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/perf/perf_log.h"
#include "CommonLib/logging/perf/tests/perf_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::bytes_t;
using test_support::payload_t;
using test_support::PerfLogTest;

// Agent options loaded from a file of the test's own.
class test_options_t : public CAgentOptions {
public:
    explicit test_options_t(const std::string& content) {
        test_support::temp_folder_t folder("kavor perf options");
        const std::string path = folder.path() + "/KavorAgentConfig";
        test_support::write_file(path, content);
        LoadFrom(path);
    }
};

TEST_F(PerfLogTest, EveryOverloadLaysOutItsPayload) {
    FILETIME time;
    time.dwLowDateTime = 0x04030201;
    time.dwHighDateTime = 0x08070605;
    struct Case {
        const char* name;
        std::function<void(uint32_t)> log;
        bytes_t payload;
    };
    const Case cases[] = {
        {"none", [](uint32_t id) { perf::LogEvent(id); }, {}},
        {"int", [](uint32_t id) { perf::LogEvent(id, 7); }, {0x00, 0x07, 0x00, 0x00, 0x00}},
        {"int, size", [](uint32_t id) { perf::LogEvent(id, -2, uint64_t{0x1122334455667788}); },
         payload_t().i32(-2).u64(0x1122334455667788)},
        {"int, int", [](uint32_t id) { perf::LogEvent(id, 1, 2); }, payload_t().i32(1).i32(2)},
        {"int, size, int", [](uint32_t id) { perf::LogEvent(id, 3, uint64_t{4}, 5); },
         payload_t().i32(3).u64(4).i32(5)},
        {"text",
         [](uint32_t id) { perf::LogEvent(id, perf::CPerfEventArg(std::string("abc"))); },
         {0x03, 0x61, 0x62, 0x63, 0x00}},
        {"empty text",
         [](uint32_t id) { perf::LogEvent(id, perf::CPerfEventArg(std::string())); },
         {0x03, 0x00}},
        {"four args",
         [&](uint32_t id) {
             perf::LogEvent(id, perf::CPerfEventArg(int32_t{-1}), perf::CPerfEventArg(uint64_t{9}),
                            perf::CPerfEventArg(time), perf::CPerfEventArg(std::string("p")));
         },
         payload_t().i32(-1).u64(9).time(0x0807060504030201).text("p")},
        {"pointer sequence",
         [](uint32_t id) {
             const perf::CPerfEventArg a(int32_t{1});
             const perf::CPerfEventArg b(std::string("xy"));
             perf::LogEvent(id, std::vector<const perf::CPerfEventArg*>{&a, &b});
         },
         payload_t().i32(1).text("xy")},
        {"list",
         [](uint32_t id) {
             std::list<perf::CPerfEventArg> args;
             args.emplace_back(uint64_t{5});
             args.emplace_back(int32_t{6});
             perf::LogEvent(id, args);
         },
         payload_t().u64(5).i32(6)},
    };
    filter().EnableGroup(0x4200);
    open_log();
    uint32_t id = 0x4200;
    for (const Case& c : cases) {
        c.log(id++);
    }
    const auto records = flushed_records();
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(records[i].header.event_id, 0x4200 + i);
        EXPECT_EQ(records[i].header.length, cases[i].payload.size());
        EXPECT_EQ(records[i].payload, cases[i].payload);
    }
}

TEST_F(PerfLogTest, DisabledIdsWriteNothing) {
    filter().EnableEvent(0x105);
    open_log();
    perf::LogEvent(0x106, 7);
    perf::LogEvent(0x104, perf::CPerfEventArg(std::string("x")));
    perf::LogEvent(0x9999, 1, 2);  // group beyond the table
    perf::LogEvent(0x105, 7);
    const auto records = flushed_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].header.event_id, 0x105u);
}

// Run in a process of its own, so that the log really was never started there.
TEST(PerfLogNeverStarted, RecordsNothingAndEnablesNoId) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool quiet = !perf::IsPerfLogInitialized() && perf::CPerfLog::Instance().GetFilter().IsEmpty();
            for (uint32_t id : {0x0u, 0x101u, 0x105u, 0x1201u, 0xFFFFFFFFu}) {
                quiet = quiet && !perf::IsEventEnabled(id) && !perf::IsEventGroupEnabled(id);
            }
            perf::LogEvent(0x105, 7);
            perf::FlushPerfLog();
            std::exit(quiet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PerfEventFilter, GrowsTo100GroupsThenToTheGroupPlusFive) {
    perf::CPerfEventFilter filter;
    EXPECT_TRUE(filter.IsEmpty());
    EXPECT_FALSE(filter.IsEventEnabled(0x101));
    filter.EnableEvent(0x101);
    EXPECT_EQ(filter.group_count(), 100u);
    filter.EnableEvent(0x6300);  // group 99 fits
    EXPECT_EQ(filter.group_count(), 100u);
    filter.EnableEvent(0x6400);  // group 100
    EXPECT_EQ(filter.group_count(), 105u);
    EXPECT_TRUE(filter.IsEventEnabled(0x6400));
    EXPECT_FALSE(filter.IsEventEnabled(0x6401));
    EXPECT_TRUE(filter.IsGroupEnabled(0x64FF));
    EXPECT_FALSE(filter.IsGroupEnabled(0x6500));
    EXPECT_FALSE(filter.IsEventEnabled(0xFFFFFF01));
    filter.EnableGroup(0x200);
    EXPECT_TRUE(filter.IsEventEnabled(0x200) && filter.IsEventEnabled(0x2FF));
    filter.Clear();
    EXPECT_EQ(filter.group_count(), 0u);
    EXPECT_TRUE(filter.IsEmpty());
}

TEST(PerfEventFilter, SocketEventsAloneAlsoEnableTheCommonGroups) {
    const test_options_t options("CollectSocketEvents = 1\n");
    perf::CPerfEventFilter filter;
    filter.EnableEvent(0x3333);  // cleared by the fill
    filter.FillFromAgentOptions(options);
    for (uint32_t group : {0x1500u, 0x1D00u, 0x400u, 0xA00u, 0x1200u}) {
        SCOPED_TRACE(group);
        EXPECT_TRUE(filter.IsEventEnabled(group));
        EXPECT_TRUE(filter.IsEventEnabled(group | 0xFF));
    }
    EXPECT_TRUE(filter.IsEventEnabled(0x901));
    EXPECT_FALSE(filter.IsEventEnabled(0x902));
    EXPECT_FALSE(filter.IsEventEnabled(0x3333));
    EXPECT_FALSE(filter.IsGroupEnabled(0x100));
}

TEST(PerfEventFilter, OptionRowsAndTheWanPreset) {
    struct Case {
        const char* option;
        std::vector<uint32_t> enabled;
        std::vector<uint32_t> disabled;
    };
    const Case cases[] = {
        {"CollectFileStat", {0x100, 0x2FF}, {0x501}},
        {"CollectRestoreStat", {0x0, 0x1FF, 0x501, 0x504, 0x600, 0x60B}, {0x505, 0x60C, 0x701}},
        {"CollectBackupStat", {0x17FF, 0x704, 0x801, 0x802}, {0x803, 0x705}},
        {"CollectNfsStat", {0x1A00, 0x24FF}, {0x100}},
        {"CollectLatencyThrottlingPerfData", {0x1900, 0x1907}, {0x1908}},
        {"CollectWanEvents", {0x0, 0xB00, 0x14FF}, {0x1500}},
        {"CollectCloudEvents", {0x1E00, 0x1F00, 0x32FF}, {0x3300}},
        {"FbCollectPerfData", {0x3300, 0x35FF}, {0x3600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const test_options_t options(std::string(c.option) + " = 1\n");
        perf::CPerfEventFilter filter;
        filter.FillFromAgentOptions(options);
        for (uint32_t id : c.enabled) {
            EXPECT_TRUE(filter.IsEventEnabled(id)) << std::hex << id;
        }
        for (uint32_t id : c.disabled) {
            EXPECT_FALSE(filter.IsEventEnabled(id)) << std::hex << id;
        }
        EXPECT_TRUE(filter.IsEventEnabled(0x901));
    }

    perf::CPerfEventFilter none;
    none.FillFromAgentOptions(test_options_t(""));
    EXPECT_TRUE(none.IsEmpty());

    perf::CPerfEventFilter wan;
    wan.FillWanPreset();
    for (uint32_t id : {0x0u, 0x1FFu, 0x2FFu, 0x400u, 0xA00u, 0x1200u, 0x1700u, 0x32FFu, 0x504u, 0x60Bu,
                        0x704u, 0x802u, 0x901u}) {
        EXPECT_TRUE(wan.IsEventEnabled(id)) << std::hex << id;
    }
    for (uint32_t id : {0x505u, 0x902u, 0x1500u, 0x3300u}) {
        EXPECT_FALSE(wan.IsEventEnabled(id)) << std::hex << id;
    }
}

TEST_F(PerfLogTest, OpeningLogsTheStartRecords) {
    filter().FillFromAgentOptions(test_options_t("CollectSocketEvents = 1\n"));
    const time_t before = ::time(nullptr);
    open_log();
    const time_t after = ::time(nullptr);
    EXPECT_TRUE(perf::IsPerfLogInitialized());
    const auto records = flushed_records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].header.event_id, 0x1203u);
    EXPECT_EQ(records[0].payload, bytes_t(payload_t().i32(2)));
    timespec resolution{};
    ::clock_getres(CLOCK_MONOTONIC, &resolution);
    ASSERT_EQ(resolution.tv_nsec, 1);  // the resolution of this machine's monotonic clock
    EXPECT_EQ(records[1].header.event_id, 0x1202u);
    EXPECT_EQ(records[1].payload, bytes_t(payload_t().u64(1000000000)));
    EXPECT_EQ(records[2].header.event_id, 0x1201u);
    auto stamp = [](time_t t) {
        struct tm local {};
        ::localtime_r(&t, &local);
        auto pack = [](int a, int b, int c) {
            return (static_cast<uint64_t>(a) << 32) + (static_cast<uint64_t>(b) << 16) +
                   static_cast<uint64_t>(c);
        };
        return bytes_t(payload_t()
                           .u64(pack(local.tm_year, local.tm_mon, local.tm_mday))
                           .u64(pack(local.tm_hour, local.tm_min, local.tm_sec)));
    };
    EXPECT_TRUE(records[2].payload == stamp(before) || records[2].payload == stamp(after));
}

TEST_F(PerfLogTest, StartRecordsGoOnlyThroughTheFilter) {
    filter().EnableEvent(0x1202);
    open_log();
    const auto records = flushed_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].header.event_id, 0x1202u);
}

TEST_F(PerfLogTest, ReopeningFlushesTheOldFileAndClosingDiscardsEvents) {
    filter().EnableEvent(0x105);
    const std::string first = folder() + "/first.bin";
    log().Open(first, 4096);
    perf::LogEvent(0x105, 1);
    open_log();  // the first writer goes and flushes
    EXPECT_EQ(test_support::read_records(first).size(), 1u);
    perf::LogEvent(0x105, 2);
    log().Close();
    perf::LogEvent(0x105, 3);  // still enabled, but no writer takes it
    perf::FlushPerfLog();
    const auto records = test_support::read_records(log_path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payload, bytes_t(payload_t().i32(2)));
    EXPECT_TRUE(perf::IsEventEnabled(0x105));
}

TEST_F(PerfLogTest, OpenFailsWithoutAWriterWhenItsFolderCannotBeMade) {
    filter().EnableEvent(0x105);
    test_support::write_file(folder() + "/plain", std::string("x"));
    EXPECT_THROW(log().Open(folder() + "/plain/sub/a.bin", 64), std::exception);
    perf::LogEvent(0x105, 1);
    perf::FlushPerfLog();  // nothing to forward to
}

TEST(InitPerfLog, WithoutAnyCollectOptionStartsNothing) {
    perf::CPerfLog::Instance().GetFilter().Clear();
    test_support::log_capture_t capture;
    perf::InitPerfLog(test_options_t(""));
    EXPECT_TRUE(perf::CPerfLog::Instance().GetFilter().IsEmpty());
    EXPECT_EQ(capture.bodies().find("Performance log"), std::string::npos);
}

}  // namespace
