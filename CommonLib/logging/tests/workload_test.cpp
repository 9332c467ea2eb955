/*
 * Checks how busy and idle time is accounted for, from a single counter through counter groups up
 * to the workload monitor, and how CPU usage is read from a stat file. Most tests move a clock by
 * hand, so ratios come out as exact numbers; the thread test uses the process-wide monitor and a
 * real thread, and the CPU test brings its own tick source. Running counters lie on a stack in the
 * calling thread's context, which outlives a single test, so the fixture empties it after each
 * one.
 */
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/counter_group.h"
#include "CommonLib/logging/time_ratio_counter.h"
#include "CommonLib/logging/workload_monitor.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/thread.h"
#include "CommonLib/threads/thread_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using workload::CTimeRatioCounter;

// Clock and calendar moved by hand; both start at a fixed day.
class manual_clock_t : public workload::IWorkloadClock {
public:
    uint64_t NowMicros() const override { return micros_; }
    ptime NowCalendar() const override { return calendar_; }
    // Moves both clocks by the same amount, as the ratios use the microseconds and the staleness
    // check uses the calendar. SetCalendar moves the calendar alone, which leaves the measured
    // times untouched.
    void AdvanceMs(uint64_t ms) {
        micros_ += ms * 1000;
        calendar_ += boost::posix_time::milliseconds(static_cast<int64_t>(ms));
    }
    void SetCalendar(const ptime& t) { calendar_ = t; }

private:
    uint64_t micros_ = 1700000000ull * 1000000;
    ptime calendar_{boost::gregorian::date(2025, 3, 14), seconds(0)};
};

// The calling thread's workload stack is left empty by each test.
void ClearOwnStack() {
    auto context = synch::CThreadContext::GetCurrent();
    // The entries are fetched again on each round, since every removal changes the list.
    while (!context->GetEntries().empty()) {
        context->RemoveEntry(context->GetEntries().front());
    }
}

class Workload : public ::testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so the stack is emptied while
    // clock_ still exists.
    void TearDown() override { ClearOwnStack(); }
    manual_clock_t clock_;
};

}  // namespace

TEST_F(Workload, ReadsWithIdleTimeBetweenGiveTheBusyRatio) {
    workload::CCounterGroup reads(clock_);
    reads.Begin();
    clock_.AdvanceMs(100);
    reads.EndWithValue(1000);
    clock_.AdvanceMs(300);
    // A cycle runs from one Begin to the next and is added up only here: 100 ms busy plus 300 ms
    // idle give 100000 of 400000 microseconds, so 25 percent. The 1000 of the first call joins the
    // total at the same moment.
    reads.Begin();
    const auto counter = reads.GetThreadCounter();
    EXPECT_EQ(counter->GetBusyTotal(), 100000);
    EXPECT_EQ(counter->GetSpanTotal(), 400000);
    EXPECT_EQ(counter->GetRatioPercent(), 25);
    EXPECT_EQ(counter->GetValuesTotal(), 1000u);
    reads.End();
}

TEST_F(Workload, BytesOfOneCallAreCountedOnce) {
    workload::CCounterGroup reads(clock_);
    reads.Begin();
    // The clock has not moved, so this cycle has a span of 0 and adds no time, yet its value is
    // still counted.
    reads.EndWithValue(1000);
    reads.Begin();
    reads.EndWithValue(0);  // end of file
    reads.Begin();
    clock_.AdvanceMs(1);
    reads.End();
    // Closes the third cycle, which brought 1 ms of busy time and no value.
    reads.Begin();
    EXPECT_EQ(reads.GetThreadCounter()->GetValuesTotal(), 1000u);
    // The two figures are equal by chance: the first is 1 ms in microseconds, the second the value
    // of the first call. Collecting clears both, so the next call returns zeros.
    EXPECT_EQ(reads.CollectAndReset(), std::make_pair(int64_t{1000}, uint64_t{1000}));
    EXPECT_EQ(reads.CollectAndReset(), std::make_pair(int64_t{0}, uint64_t{0}));
    reads.End();
}

TEST_F(Workload, FailedCallsEndWithoutValue) {
    workload::CCounterGroup writes(clock_);
    writes.Begin();
    // The cast turns -1 into the largest 64-bit number, which would swamp the total if it were
    // taken as a byte count.
    writes.EndWithValue(static_cast<uint64_t>(-1));  // the result of a failed write
    // A value joins the total only when the next cycle begins, so the check has to come after this
    // call.
    writes.Begin();
    EXPECT_EQ(writes.GetThreadCounter()->GetValuesTotal(), 0u);
    writes.End();
}

TEST_F(Workload, SwitchesOfOneCounter) {
    CTimeRatioCounter counter(boost::none, clock_);
    EXPECT_EQ(counter.GetState(), CTimeRatioCounter::kNew);
    counter.SetBusy();
    clock_.AdvanceMs(10);
    counter.SetBusy();  // already busy: the busy start stays
    counter.SetIdle(5, clock_.NowCalendar());
    clock_.AdvanceMs(10);
    // This form carries no value and leaves the pending 5 in place.
    counter.SetIdle(clock_.NowCalendar());  // already idle: the idle start stays
    EXPECT_EQ(counter.GetPendingValue(), 5u);
    clock_.AdvanceMs(20);
    // Busy began at 0 ms and idle at 10 ms, and it is now 40 ms: 10 ms busy, 30 ms idle, 10 of 40
    // is 25 percent. Had the repeated calls moved the starts, the figures would differ.
    counter.SetBusy();
    EXPECT_EQ(counter.GetBusyTotal(), 10000);
    EXPECT_EQ(counter.GetSpanTotal(), 40000);
    EXPECT_EQ(counter.GetRatioPercent(), 25);
    // Returns the busy time and the values, and clears the span along with them.
    EXPECT_EQ(counter.TakeTotals(), std::make_pair(int64_t{10000}, uint64_t{5}));
    EXPECT_EQ(counter.GetSpanTotal(), 0);
    EXPECT_FALSE(counter.GetOwner());
}

TEST_F(Workload, PushAndPopSwitchTheCounterBelow) {
    auto context = synch::CThreadContext::GetCurrent();
    auto a = boost::make_shared<CTimeRatioCounter>(boost::none, clock_);
    auto b = boost::make_shared<CTimeRatioCounter>(boost::none, clock_);
    context->PushEntry(a);
    // Only the top of the stack is busy: pushing b turns a idle, and popping b turns it busy
    // again.
    context->PushEntry(b);
    EXPECT_EQ(a->GetState(), CTimeRatioCounter::kIdle);
    EXPECT_EQ(b->GetState(), CTimeRatioCounter::kBusy);
    const ptime later = clock_.NowCalendar() + seconds(7);
    context->PopEntry(b, later, 0);
    EXPECT_EQ(a->GetState(), CTimeRatioCounter::kBusy);
    EXPECT_EQ(b->GetState(), CTimeRatioCounter::kIdle);
    // The pop passed on its time, so b was last active at exactly that moment, and 0 > 0 is false.
    // With the clock's own time it would be 7 seconds old and stale.
    EXPECT_FALSE(b->IsStale(later, 0));
    context->PopEntry(a, later, 0);
    EXPECT_TRUE(context->GetEntries().empty());

    // Across groups: a file write inside a socket read makes the read idle until it ends.
    workload::CWorkloadMonitor monitor(clock_);
    // The monitor's groups share the one stack of the thread.
    monitor.BeginSocketRead();
    const auto socket_read = monitor.group(workload::CWorkloadMonitor::kSocketRead).GetThreadCounter();
    monitor.BeginFileWrite();
    EXPECT_EQ(socket_read->GetState(), CTimeRatioCounter::kIdle);
    monitor.EndFileWrite(10);
    EXPECT_EQ(socket_read->GetState(), CTimeRatioCounter::kBusy);
    monitor.EndSocketRead(20);
    EXPECT_TRUE(context->GetEntries().empty());
}

TEST_F(Workload, PurgeRemovesCountersIdleForMoreThan120Seconds) {
    struct case_t {
        int idle_seconds;
        bool kept;
    };
    // The limit is strict: 120 > 120 is false and the counter stays, 121 > 120 removes it. Each
    // case has its own group, so the purge mark of one cannot affect the other.
    for (const case_t c : {case_t{120, true}, case_t{121, false}}) {
        SCOPED_TRACE(c.idle_seconds);
        workload::CCounterGroup group(clock_);
        const uint64_t self = util::get_current_thread_id();
        group.Begin();
        group.End();
        group.PurgeIfDue(clock_.NowCalendar() + seconds(c.idle_seconds));
        EXPECT_EQ(group.HasCounter(self), c.kept);
    }
    // Not due within 120 seconds of the last purge, however stale the counters.
    workload::CCounterGroup group(clock_);
    group.Begin();
    group.End();
    clock_.SetCalendar(clock_.NowCalendar() + seconds(119));
    // With T as the time of End, this is T + 119 - 200 = T - 81. A counter whose last activity
    // lies in the future counts as stale, so a purge here would have removed it.
    group.PurgeIfDue(clock_.NowCalendar() + seconds(-200));  // a clock set back: only moves the mark
    // This is T + 39, exactly 120 seconds after the mark at T - 81, and still not due.
    group.PurgeIfDue(clock_.NowCalendar() + seconds(-80));
    EXPECT_TRUE(group.HasCounter(util::get_current_thread_id()));
}

TEST_F(Workload, NestedEndWithoutBeginLeavesNoCount) {
    workload::CCounterGroup group(clock_);
    const uint64_t id = 42;
    // An end without a begin must not leave a count behind, neither zero nor below.
    group.EndNested(id);
    EXPECT_FALSE(group.HasNestingCount(id));
    group.BeginNested(id);
    group.BeginNested(id);
    // Two begins and one end leave a count of 1; the next end brings it to 0, and the count is
    // then dropped, not kept as zero.
    group.EndNested(id);
    EXPECT_TRUE(group.HasNestingCount(id));
    group.EndNested(id);
    EXPECT_FALSE(group.HasNestingCount(id));
}

TEST_F(Workload, AThreadThatEndsKeepsOnlyItsGroupOneCounter) {
    workload::CWorkloadMonitor& monitor = workload::CWorkloadMonitor::Instance();
    using g = workload::CWorkloadMonitor::general_group_t;
    // Every group used here gets a finished Begin and End, so there is a counter that can be
    // missing afterwards.
    const auto body = [&monitor](void*) {
        for (const g group : {g::kGeneral0, g::kGeneral1, g::kGeneral2}) {
            monitor.Begin(group);
            monitor.End(group);
        }
        monitor.BeginFileRead();
        monitor.EndFileRead(1);
        monitor.BeginFileWrite();
        monitor.EndFileWrite(1);
        monitor.BeginSocketRead();
        monitor.EndSocketRead(1);
        monitor.BeginSocketWrite();
        monitor.EndSocketWrite(1);
    };
    uint64_t id = 0;
    {
        synch::thread_t thread(body, nullptr, "workload");
        thread.join(10000);
        // Read after the join but inside the block, while the thread object still exists.
        id = thread.get_thread_id();
    }
    for (size_t index = 0; index < workload::CWorkloadMonitor::kGroupCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(monitor.group(index).HasCounter(id), index == workload::CWorkloadMonitor::kGeneral1);
    }
}

TEST_F(Workload, CpuUsageIsReadAtMostEveryTwoSeconds) {
    test_support::temp_folder_t folder("workload");
    const std::string stat = folder.path() + "/stat";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next read. Each call replaces the old content.
    const auto write_stat = [&](const char* line) { std::ofstream(stat) << line << "\ncpu0 1 2 3 4\n"; };
    uint32_t ticks = 5000;
    workload::CCpuUsage cpu(stat, [&] { return ticks; });

    write_stat("cpu  100 0 100 800");
    // The first reading has nothing to compare with, so the result is 0.
    EXPECT_EQ(cpu.GetCpuUsage(), 0.0);
    // The first three figures are busy time: 200 becomes 300, while idle goes from 800 to 900.
    // That is 100 busy out of 200 passed, so 50 percent.
    write_stat("cpu  150 10 140 900");  // busy 100 of 200
    ticks += 1999;
    EXPECT_EQ(cpu.GetCpuUsage(), 0.0);  // cached
    // Exactly 2000 ms after the last reading, which is enough for a new one; 1999 was not.
    ticks += 1;
    EXPECT_DOUBLE_EQ(cpu.GetCpuUsage(), 50.0);
    write_stat("cpu  140 10 140 900");  // a counter went back: the cached figure
    ticks += 2000;
    EXPECT_DOUBLE_EQ(cpu.GetCpuUsage(), 50.0);

    test_support::log_capture_t capture;
    workload::CCpuUsage missing(folder.path() + "/none", [&] { return ticks; });
    EXPECT_EQ(missing.GetCpuUsage(), 0.0);
    EXPECT_EQ(missing.GetCpuUsage(), 0.0);
    // Two calls leave one error line, and its text names /proc/stat whatever path was passed in.
    EXPECT_EQ(capture.bodies(), "         | ERR |Unable to open /proc/stat\n");
}

TEST_F(Workload, RatiosByOwnerAndOnAverage) {
    auto context = synch::CThreadContext::GetCurrent();
    // Set before the first Begin, so the counter made there belongs to owner 7.
    context->SetValue(7);
    workload::CWorkloadMonitor monitor(clock_);
    using g = workload::CWorkloadMonitor::general_group_t;
    using r = workload::CWorkloadMonitor::ratio_group_t;
    monitor.Begin(g::kGeneral2);
    clock_.AdvanceMs(30);
    monitor.End(g::kGeneral2);
    clock_.AdvanceMs(10);
    monitor.Begin(g::kGeneral2);
    // 30 ms busy and 10 ms idle give 30 of 40, 75 percent. An owner without counters gets 0, and
    // the average over a single counter is its own ratio.
    EXPECT_EQ(monitor.GetOwnerRatio(r::kGeneral2, 7), 75);
    EXPECT_EQ(monitor.GetOwnerRatio(r::kGeneral2, 8), 0);
    EXPECT_EQ(monitor.GetAverageRatio(r::kGeneral2), 75);
    monitor.End(g::kGeneral2);
    context->ResetValue();
    // Owned counters survive the thread's own cleanup; RemoveOwner drops them.
    monitor.RemoveThreadCounters();
    EXPECT_EQ(monitor.group(workload::CWorkloadMonitor::kGeneral2).GetCounterCount(), 1u);
    monitor.RemoveOwner(7);
    EXPECT_EQ(monitor.group(workload::CWorkloadMonitor::kGeneral2).GetCounterCount(), 0u);
}
