/*
 * Checks the lock guards and a queue with optional capacity that passes items between threads. In
 * the blocking cases another thread publishes its id through a promise and then calls Pop or Push;
 * the test waits until that thread sleeps in a futex before it acts, so the call has truly blocked
 * first. Cancel ends a queue's life: it returns the items left, wakes the sleepers, and makes Pop
 * return false and Push throw the stored reason.
 */
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "CommonLib/threads/critical_section.h"
#include "CommonLib/threads/sync_queue.h"
#include "CommonLib/threads/synchronize.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;
using item_t = boost::shared_ptr<int>;
using queue_t = synch::TSyncQueue<item_t>;

item_t item(int value) {
    return boost::make_shared<int>(value);
}

// Copies the numbers out so that queues can be compared by value and not by pointer. Each item is
// dereferenced unchecked, so none may be null.
std::vector<int> values(const queue_t::items_t& items) {
    std::vector<int> result;
    for (const auto& i : items) {
        result.push_back(*i);
    }
    return result;
}

// A lock whose unlock fails, to show that a guard's destructor swallows and logs it.
class failing_unlock_t : public synch::CAbstractLock {
public:
    // Just the unlock calls are overridden, so a guard is built normally and the error first
    // appears in its destructor.
    void RUnlock() override { throw std::runtime_error("unlock refused"); }
    void WUnlock() override { throw std::runtime_error("unlock refused"); }
};

// Appends one digit per notification, so the string is the trigger's whole history in order, and a
// repeated state would show up as a doubled digit.
class recording_sink_t : public synch::trigger_sink_t {
public:
    explicit recording_sink_t(std::string* log) : log_(log) {}
    void OnTriggered(bool state) override { *log_ += state ? "1" : "0"; }

private:
    std::string* log_;
};

TEST(Synchronize, RefusesEmptyLock) {
    // The refusal comes from the constructor, so no guard can exist that has nothing to unlock.
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [] { synch::RSynchronize guard{boost::shared_ptr<synch::CAbstractLock>()}; }),
              "Failed to synchronize {null} object");
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [] { synch::WSynchronize guard{boost::shared_ptr<synch::CAbstractLock>()}; }),
              "Failed to synchronize {null} object");
}

TEST(Synchronize, HolderOfWriteSideTakesReadSideAgain) {
    const boost::shared_ptr<synch::CAbstractLock> lock = synch::CreateCriticalSection();
    synch::WSynchronize outer(lock);
    synch::RSynchronize inner(lock);  // would deadlock on a non-recursive mutex
    synch::WSynchronize again(lock);
}

TEST(Synchronize, GuardsExcludeOtherThreads) {
    const boost::shared_ptr<synch::CAbstractLock> lock = synch::CreateCriticalSection();
    // A plain int and not an atomic: if the guards let both threads in at once, lost increments
    // would leave the sum below 40000.
    int counter = 0;
    auto work = [&](bool write) {
        for (int i = 0; i < 20000; ++i) {
            if (write) {
                synch::WSynchronize guard(lock);
                ++counter;
            } else {
                // Writing under the read guard works here because one thread alone uses the read
                // side while the other holds the write side, so the test shows that these two
                // sides exclude each other.
                synch::RSynchronize guard(lock);
                ++counter;
            }
        }
    };
    std::thread reader(work, false);
    work(true);
    reader.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Synchronize, DestructorLogsFailedUnlock) {
    const boost::shared_ptr<synch::CAbstractLock> lock = boost::make_shared<failing_unlock_t>();
    test_support::log_capture_t capture;
    { synch::RSynchronize guard(lock); }
    { synch::WSynchronize guard(lock); }
    // Getting this far already shows that the destructors keep the error in, since an exception
    // leaving them would end the process. Each failure logs a headline and two continuation lines.
    EXPECT_EQ(capture.bodies(),
              "         | ERR |Failed to destroy RSynchronize\n"
              "         | >>  |unlock refused\n"
              "         | >>  |An exception was thrown from thread [n/a].\n"
              "         | ERR |Failed to destroy WSynchronize\n"
              "         | >>  |unlock refused\n"
              "         | >>  |An exception was thrown from thread [n/a].\n");
}

TEST(TSyncQueue, PopsInPushOrderAndTimesOutWhenEmpty) {
    queue_t queue;
    queue.Push(item(1));
    queue.Push(item(2));
    item_t out;
    ASSERT_TRUE(queue.Pop(out, 0));
    EXPECT_EQ(*out, 1);
    ASSERT_TRUE(queue.Pop(out, 0));
    EXPECT_EQ(*out, 2);
    EXPECT_FALSE(queue.Pop(out, 20));
    EXPECT_EQ(*out, 2);  // untouched by the failed pop
}

TEST(TSyncQueue, CancelHandsBackItemsAndRefusesFurtherWork) {
    queue_t queue;
    queue.Push(item(1));
    queue.Push(item(2));
    // The reason is passed as a CTimeIsOutExc and the push below must throw that very class, so
    // the queue has to keep the full type and not just the text or a base part.
    EXPECT_EQ(values(queue.Cancel(exc::CTimeIsOutExc("server stopped"))), (std::vector<int>{1, 2}));
    EXPECT_TRUE(queue.IsCancelled());

    item_t out;
    // After a cancel Pop answers false, just as for a time-out; IsCancelled tells the two apart.
    EXPECT_FALSE(queue.Pop(out, 0));
    EXPECT_FALSE(out);
    EXPECT_EQ(what_of<exc::CTimeIsOutExc>([&] { queue.Push(item(3)); }), "server stopped");

    // A second cancel keeps the first reason and has nothing left to return.
    EXPECT_TRUE(queue.Cancel(exc::runtime_exc_t("other")).empty());
    EXPECT_EQ(what_of<exc::CTimeIsOutExc>([&] { queue.Push(item(3)); }), "server stopped");
}

TEST(TSyncQueue, BlockedPopWakesOnCancelWithFalse) {
    queue_t queue;
    std::promise<pid_t> tid;
    auto popped = std::async(std::launch::async, [&] {
        // Sent before Pop, as this thread can report nothing once it is blocked.
        tid.set_value(test_support::current_tid());
        item_t out;
        // The ten-minute limit is far longer than the test takes, so a false result comes from
        // Cancel and not from the time running out.
        return queue.Pop(out, 600000);
    });
    ASSERT_TRUE(test_support::wait_until_in_futex(tid.get_future().get()));
    queue.Cancel(exc::runtime_exc_t("stop"));
    EXPECT_FALSE(popped.get());
}

TEST(TSyncQueue, BlockedPopTakesItemPushedLater) {
    queue_t queue;
    std::promise<pid_t> tid;
    auto popped = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        item_t out;
        // The -1 marks a failed pop and keeps an empty pointer from being dereferenced.
        return queue.Pop(out, 600000) ? *out : -1;
    });
    ASSERT_TRUE(test_support::wait_until_in_futex(tid.get_future().get()));
    queue.Push(item(7));
    EXPECT_EQ(popped.get(), 7);
}

TEST(TSyncQueue, FullQueueBlocksPushUntilPopOrCancel) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "pop");
        // With a capacity of 1 the first push fills the queue, so the push on the other thread has
        // to wait.
        queue_t queue(1);
        queue.Push(item(1));
        std::promise<pid_t> tid;
        auto pushed = std::async(std::launch::async, [&] {
            tid.set_value(test_support::current_tid());
            return what_of([&] { queue.Push(item(2)); });
        });
        ASSERT_TRUE(test_support::wait_until_in_futex(tid.get_future().get()));
        if (cancel) {
            // Only item 1 comes back: the waiting push never got its item in, and its caller
            // learns so through the exception.
            EXPECT_EQ(values(queue.Cancel(exc::runtime_exc_t("full stop"))), std::vector<int>{1});
            EXPECT_EQ(pushed.get(), "full stop");
        } else {
            item_t out;
            ASSERT_TRUE(queue.Pop(out, 0));
            // Waiting for the pusher here guarantees that item 2 is queued before the next Pop,
            // which has a limit of 0 and would not wait for it.
            EXPECT_EQ(pushed.get(), "<nothing thrown>");
            ASSERT_TRUE(queue.Pop(out, 0));
            EXPECT_EQ(*out, 2);
        }
    }
}

TEST(TSyncQueue, TriggersMirrorTheState) {
    queue_t queue(2);
    std::string empty, full, has_items;
    queue.EmptyTrigger().attach(boost::make_shared<recording_sink_t>(&empty));
    queue.FullTrigger().attach(boost::make_shared<recording_sink_t>(&full));
    queue.HasItemsTrigger().attach(boost::make_shared<recording_sink_t>(&has_items));
    item_t out;
    queue.Push(item(1));
    queue.Push(item(2));
    ASSERT_TRUE(queue.Pop(out, 0));
    ASSERT_TRUE(queue.Pop(out, 0));
    queue.Push(item(3));
    // Cancel takes out item 3 and so counts as a change. For the empty trigger the history is 1 at
    // attachment, 0 at the first push, 1 at the second pop, 0 at the third push and 1 here. The
    // full trigger is up just between the second push and the first pop.
    queue.Cancel(exc::runtime_exc_t("stop"));
    // Initial state at attachment, then each change.
    EXPECT_EQ(empty, "10101");
    EXPECT_EQ(full, "010");
    EXPECT_EQ(has_items, "01010");
}

TEST(TSyncQueue, DestructionReleasesQueuedItems) {
    boost::weak_ptr<int> watched;
    {
        queue_t queue;
        // Declared after the queue and therefore destroyed before it, so the queue holds the last
        // reference when its own destructor runs.
        const item_t kept = item(1);
        watched = kept;
        queue.Push(kept);
    }
    EXPECT_TRUE(watched.expired());
}

}  // namespace
