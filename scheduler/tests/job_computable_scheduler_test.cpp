/*
 * Checks how the job scheduler picks, runs, keeps and drops tasks, with a clock that the tests
 * move by hand instead of waiting in real time. A typical test builds the engine through the
 * fixture, gives it tasks, sets the wall clock to a start and calls tick, which returns once the
 * worker has run its cycle and armed its timer again. What the tasks did and logged can therefore
 * be read right after tick. Task bodies run on the engine's worker thread, so the data they share
 * with the test thread is atomic or guarded by a mutex.
 */
#include "scheduler/job_computable_scheduler.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "scheduler/tests/manual_job_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using boost::posix_time::ptime;
using schedulerlib::CJobComputableScheduler;
using test_support::manual_job_clock_t;
using test_support::utc_seconds;

// The braces belong to the id's text and are left out of task keys, so kKey is the key of slot 0
// and the prefix of the job's other keys.
const guid::guid_t kJob(std::string("{0a1b2c3d-0000-4000-8000-00000000000a}"));
const std::string kKey = "0a1b2c3d-0000-4000-8000-00000000000a";

// A task that runs a body the test gives; its schedule and data as a test sets them.
class engine_task_t : public schedulerlib::task::CBaseComputableScheduleTask {
public:
    engine_task_t(int32_t index, const std::string& name, const CStartJobScheduleOptions& schedule,
                  const guid::guid_t& job, std::function<void()> body = {}, int data = 0)
        : CBaseComputableScheduleTask(index, name, schedule, job), body_(std::move(body)), data_(data) {}
    void Run() override {
        // Calling an empty std::function throws std::bad_function_call, so a task given no body,
        // or nullptr, must skip the call and do nothing.
        if (body_) {
            body_();
        }
    }
    int data() const { return data_; }

private:
    std::function<void()> body_;
    const int data_;
};

// Starts fall on multiples of the interval within the day, not at now plus the interval: at 11:00
// an interval of 3 hours gives 12:00, not 14:00.
CStartJobScheduleOptions engine_every_hours(uint8_t hours) {
    CStartJobScheduleOptions options;
    options.SetPeriodically(hours, 0);
    return options;
}

CStartJobScheduleOptions engine_daily_at(uint8_t hours, uint8_t minutes) {
    CStartJobScheduleOptions options;
    options.SetWeekly(hours, minutes, WeekMask(true));
    return options;
}

ptime engine_time(int day, int hour, int minute, int second = 0) {
    return ptime(boost::gregorian::date(2024, 1, day), boost::posix_time::hours(hour) +
                                                           boost::posix_time::minutes(minute) +
                                                           boost::posix_time::seconds(second));
}

// Linux limits a thread name to 16 bytes with its terminating null, so the 13 characters of "TPX
// Scheduler" fit whole. The zeroed buffer gives an empty string if the call fails.
std::string current_thread_name() {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof(name));
    return name;
}

// What the tasks of a test did, in order, from whichever thread.
class run_record_t {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    // Returns a copy taken under the lock, so a caller can compare it without holding the mutex.
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

int64_t ninety_minutes() {
    return 90;
}

// The engine works in local time: these tests fix the zone to UTC.
class JobEngineTest : public ::testing::Test {
protected:
    const boost::shared_ptr<manual_job_clock_t>& clock() const { return clock_; }
    // Returns once the worker has started and armed its timer (and logged its start).
    std::unique_ptr<CJobComputableScheduler> make_engine() const {
        std::unique_ptr<CJobComputableScheduler> engine(
            new CJobComputableScheduler("TPX Scheduler", 2, nullptr, nullptr, clock_));
        // Armings are counted per clock over its whole life, so this wait fits the first engine on
        // the clock; a second engine in the same test would need a higher count.
        EXPECT_TRUE(clock_->wait_for_arms(1));
        return engine;
    }

private:
    // The fixture outlives the locals of a test body, so the zone is restored only after an engine
    // held there has stopped.
    test_support::scoped_time_zone_t zone_{"UTC"};
    // 09:15 lies between two starts of a 2-hour schedule, so the first one is due at 10:00.
    const boost::shared_ptr<manual_job_clock_t> clock_ =
        boost::make_shared<manual_job_clock_t>(utc_seconds(2024, 1, 5, 9, 15, 0));
};

TEST(JobEngineKeys, AreTheJobIdWithoutBracesAndTheSlotAfterAPoint) {
    struct Case {
        int32_t slot;
        std::string key;
    };
    // Slots -1 and 0 add no suffix; a positive slot is added in plain decimal, without padding.
    const std::vector<Case> cases = {{-1, kKey}, {0, kKey}, {1, kKey + ".1"}, {10, kKey + ".10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(CJobComputableScheduler::MakeTaskKey(kJob, c.slot), c.key);
    }
    // Byte order: slot 10 before slot 2.
    EXPECT_LT(CJobComputableScheduler::MakeTaskKey(kJob, 10), CJobComputableScheduler::MakeTaskKey(kJob, 2));
}

TEST_F(JobEngineTest, NowIsTheLocalWallClockTimeMovedByTheShiftHook) {
    const test_support::scoped_time_zone_t east("XYZ-2");  // two hours east of UTC
    CJobComputableScheduler engine("TPX Scheduler", 2, nullptr, ninety_minutes, clock());
    // 09:15 UTC is 11:15 in the zone set above, and the 90 minutes of the hook make it 12:45.
    EXPECT_EQ(engine.Now(), engine_time(5, 12, 45));
}

TEST_F(JobEngineTest, RunsTheDueTasksOfATickInKeyOrderOnItsWorkerThread) {
    const auto engine = make_engine();
    run_record_t record;
    const auto backup = boost::make_shared<engine_task_t>(
        0, "backup", engine_every_hours(2), kJob, [&] { record.add("backup on " + current_thread_name()); });
    const auto retention =
        boost::make_shared<engine_task_t>(1, "retention", engine_every_hours(2), kJob,
                                          [&] { record.add("retention on " + current_thread_name()); });
    test_support::log_capture_t capture;
    // The list is given against slot order, so the order seen below comes from the keys and not
    // from the list.
    engine->SetTasksNow({retention, backup});
    EXPECT_EQ(engine->GetJobTaskKeys(kJob), (std::set<std::string>{kKey, kKey + ".1"}));
    EXPECT_EQ(backup->GetNextRun(), engine_time(5, 10, 0));

    // A tick before the start runs nothing and logs nothing.
    const std::string scheduled = capture.bodies();
    ASSERT_TRUE(clock()->tick());
    EXPECT_EQ(capture.bodies(), scheduled);
    EXPECT_TRUE(record.entries().empty());

    // Setting the wall clock fires no timer. The tick then adds 15 seconds and wakes the worker,
    // so the cycle runs at 10:00:15 while the log names the planned start, 10:00:00.
    clock()->set_wall(utc_seconds(2024, 1, 5, 10, 0, 0));
    ASSERT_TRUE(clock()->tick());
    EXPECT_EQ(record.entries(),
              (std::vector<std::string>{"backup on TPX Scheduler", "retention on TPX Scheduler"}));
    // At 10:00:15 the start at 10:00 is past, so the next multiple of 2 hours is 12:00.
    EXPECT_EQ(backup->GetNextRun(), engine_time(5, 12, 0));
    EXPECT_EQ(retention->GetNextRun(), engine_time(5, 12, 0));
    // The text searched for begins with the lines logged by SetTasksNow, so a match also proves
    // that nothing was logged between them and the two start lines.
    EXPECT_NE(capture.bodies().find(
                  scheduled + "schd     | Job scheduler: job [backup] will be started at [2024-Jan-05 "
                              "10:00:00].\n"
                              "schd     | Job scheduler: job [retention] will be started at [2024-Jan-05 "
                              "10:00:00].\n"),
              std::string::npos)
        << capture.bodies();
}

TEST_F(JobEngineTest, ATaskThatThrowsIsLoggedAndStaysDueUntilItsStartIsMissed) {
    const auto engine = make_engine();
    std::atomic<int> runs{0};
    const auto task = boost::make_shared<engine_task_t>(0, "failing", engine_every_hours(2), kJob, [&] {
        ++runs;
        throw exc::runtime_exc_t("disk on fire");
    });
    engine->AddTask(task);
    clock()->set_wall(utc_seconds(2024, 1, 5, 10, 0, 0));
    test_support::log_capture_t capture;
    ASSERT_TRUE(clock()->tick());
    EXPECT_EQ(runs.load(), 1);
    // A run that throws does not move the next run on, so the start at 10:00 stays due.
    EXPECT_EQ(task->GetNextRun(), engine_time(5, 10, 0));
    EXPECT_NE(capture.bodies().find("schd     | ERR |Job scheduler has failed to start job [failing].\n"
                                    "schd     | >>  |disk on fire\n"),
              std::string::npos)
        << capture.bodies();
    // This cycle runs at 10:00:30, still close enough to the start for the task to be tried again.
    ASSERT_TRUE(clock()->tick());
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(JobEngineTest, SetTasksMakesTheJobMatchTheListAndRefusesAnEmptyOne) {
    const auto engine = make_engine();
    const auto backup =
        boost::make_shared<engine_task_t>(0, "backup", engine_every_hours(2), kJob, nullptr, 1);
    const auto retention = boost::make_shared<engine_task_t>(1, "retention", engine_every_hours(2), kJob);
    engine->SetTasksNow({backup, retention});

    EXPECT_EQ(test_support::what_of([&] { engine->SetTasksNow({}); }), "Failed to set tasks: required");
    // The refusal leaves the job as it was, with both slots in place.
    EXPECT_EQ(engine->GetJobTaskKeys(kJob).size(), 2u);

    // An equal schedule keeps the next run; the task's data are the new task's.
    clock()->set_wall(utc_seconds(2024, 1, 5, 11, 0, 0));
    const auto same = boost::make_shared<engine_task_t>(0, "backup", engine_every_hours(2), kJob, nullptr, 2);
    // The list holds slot 0 alone, so slot 1 is dropped from the job.
    engine->SetTasksNow({same});
    EXPECT_EQ(engine->GetJobTaskKeys(kJob), (std::set<std::string>{kKey}));
    const auto kept = boost::dynamic_pointer_cast<engine_task_t>(engine->FindTask(kKey));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data(), 2);
    // No tick has run, so the kept start lies an hour in the past; computing it again at 11:00
    // would have given 12:00.
    EXPECT_EQ(kept->GetNextRun(), engine_time(5, 10, 0));

    // A changed one is computed again from now.
    engine->SetTasksNow(
        {boost::make_shared<engine_task_t>(0, "backup", engine_every_hours(3), kJob, nullptr, 3)});
    EXPECT_EQ(engine->FindTask(kKey)->GetNextRun(), engine_time(5, 12, 0));
    EXPECT_EQ(boost::dynamic_pointer_cast<engine_task_t>(engine->FindTask(kKey))->data(), 3);
}

TEST_F(JobEngineTest, RemovesJobsOnlyWithinTheirSlots) {
    const auto engine = make_engine();
    const guid::guid_t other = guid::guid_t::Create();
    engine->AddTask(boost::make_shared<engine_task_t>(0, "backup", engine_every_hours(2), kJob));
    // Slot 2 lies outside what RemoveJob takes away from this engine: it survives the call below
    // and goes only with Clear.
    engine->AddTask(boost::make_shared<engine_task_t>(2, "extra", engine_every_hours(2), kJob));
    engine->AddTask(boost::make_shared<engine_task_t>(0, "other", engine_every_hours(2), other));

    engine->RemoveJob(guid::guid_t::Create());  // no keys: nothing to do
    test_support::log_capture_t capture;
    engine->RemoveJob(kJob);
    EXPECT_FALSE(engine->FindTask(kKey));
    EXPECT_TRUE(engine->FindTask(kKey + ".2"));
    EXPECT_TRUE(engine->FindTask(CJobComputableScheduler::MakeTaskKey(other, 0)));
    // Slot 1 was never filled, and removing the job must not log a failure for it.
    EXPECT_EQ(capture.bodies().find("Failed."), std::string::npos) << capture.bodies();

    engine->Clear();
    EXPECT_FALSE(engine->FindTask(kKey + ".2"));
    EXPECT_FALSE(engine->FindTask(CJobComputableScheduler::MakeTaskKey(other, 0)));
}

TEST_F(JobEngineTest, ATaskWhoseStartPassedWhileEarlierTasksRanIsSkipped) {
    const auto engine = make_engine();
    run_record_t record;
    // The first task of the cycle runs for 31 minutes.
    const auto slow = boost::make_shared<engine_task_t>(0, "slow", engine_daily_at(10, 30), kJob, [&] {
        record.add("slow");
        // The cycle began at 10:30:15, so this is 31 minutes later. The worker may call the clock
        // here because advance only posts the timer's handler and has released the mutex by the
        // time it runs or soon after.
        clock()->set_wall(utc_seconds(2024, 1, 5, 11, 1, 15));
    });
    const auto late = boost::make_shared<engine_task_t>(1, "late", engine_daily_at(10, 30), kJob,
                                                        [&] { record.add("late"); });
    engine->SetTasksNow({slow, late});
    clock()->set_wall(utc_seconds(2024, 1, 5, 10, 30, 0));
    test_support::log_capture_t capture;
    ASSERT_TRUE(clock()->tick());
    EXPECT_EQ(record.entries(), (std::vector<std::string>{"slow"}));
    // The start at 10:30 is 31 minutes and 15 seconds old when the turn of this task comes, so it
    // is given up and the next one is a day later.
    EXPECT_EQ(late->GetNextRun(), engine_time(6, 10, 30));
    EXPECT_NE(
        capture.bodies().find("schd     | WARN|Job scheduler: job [late] was scheduled to start but was now "
                              "marked as it should not start. Next run: [2024-Jan-06 10:30:00].\n"),
        std::string::npos)
        << capture.bodies();
}

TEST_F(JobEngineTest, DestructionWaitsForTheRunningTask) {
    auto engine = make_engine();
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::atomic<bool> finished{false};
    const auto task = boost::make_shared<engine_task_t>(0, "long", engine_every_hours(2), kJob, [&] {
        {
            // The flag changes under the mutex so that the waiting test thread cannot miss the
            // notification between its check and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            started = true;
        }
        changed.notify_all();
        // Until the destruction has begun: it cancels the timer first.
        clock()->wait_for_cancels(1);
        // Set as the last step, so finding it true after the reset shows that the destructor
        // waited for the whole body.
        finished = true;
    });
    engine->AddTask(task);
    clock()->set_wall(utc_seconds(2024, 1, 5, 10, 0, 0));
    // This cannot be tick: tick waits for the next arming, which comes after the task ends, and
    // the task itself waits for the destruction below.
    clock()->advance(std::chrono::seconds(15));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The task must be running before the engine is destroyed, or the test would not show any
        // waiting.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started; }));
    }
    // Destroyed by hand here, while the mutex, the condition variable and the flags used by the
    // task still exist; as the first local, the engine would otherwise go after them.
    engine.reset();
    EXPECT_TRUE(finished);
}

}  // namespace
