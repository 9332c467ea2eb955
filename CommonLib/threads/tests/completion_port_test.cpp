#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/condvar_trigger_sink.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/trigger.h"

namespace {

// Every call of every recording sink, in order, as "<sink>=<state>".
class call_log_t {
public:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> calls;
        calls.swap(calls_);
        return calls;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class recording_sink_t : public synch::trigger_sink_t {
public:
    recording_sink_t(call_log_t& log, std::string name) : log_(log), name_(std::move(name)) {}
    void OnTriggered(bool state) override { log_.add(name_ + (state ? "=1" : "=0")); }

private:
    call_log_t& log_;
    std::string name_;
};

// A port with a completion and an error sink attached; the attachments' calls are dropped.
class CompletionPortTest : public ::testing::Test {
protected:
    CompletionPortTest() {
        port_->attach_completion_sink(boost::make_shared<recording_sink_t>(calls_, "completed"));
        port_->attach_error_sink(boost::make_shared<recording_sink_t>(calls_, "error"));
        EXPECT_EQ(calls_.take(), (std::vector<std::string>{"completed=0", "error=0"}));
    }

    template <typename E>
    static std::string caught_what(synch::i_completion_port& port) {
        try {
            port.rethrow_error();
        } catch (const E& e) {
            return e.what();
        } catch (const std::exception& e) {
            return std::string("wrong type: ") + e.what();
        }
        return "<nothing thrown>";
    }

    boost::shared_ptr<synch::completion_port_t> port_ = boost::make_shared<synch::completion_port_t>();
    call_log_t calls_;
};

TEST_F(CompletionPortTest, ErrorNotifiesCompletionSinksFirstAndKeepsItsType) {
    port_->set_exception(posix::errno_exc_t("POSIX: Failed to open file [/x].", ENOENT));

    EXPECT_EQ(calls_.take(), (std::vector<std::string>{"completed=1", "error=1"}));
    EXPECT_TRUE(port_->is_completed());
    EXPECT_TRUE(port_->has_error());
    try {
        port_->rethrow_error();
        FAIL() << "nothing thrown";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOENT);
        EXPECT_STREQ(e.what(), "No such file or directory\nPOSIX: Failed to open file [/x].");
    }
    // The port keeps its own copy: it rethrows as often as asked.
    EXPECT_EQ(caught_what<posix::errno_exc_t>(*port_),
              "No such file or directory\nPOSIX: Failed to open file [/x].");
}

TEST_F(CompletionPortTest, SecondErrorReplacesTheFirstAndCallsNoSink) {
    port_->set_exception(exc::CTimeIsOutExc("first"));
    calls_.take();
    port_->set_exception(std::runtime_error("second"));

    EXPECT_TRUE(calls_.take().empty());
    EXPECT_EQ(port_->get_error_message(), "second");
    EXPECT_EQ(caught_what<exc::runtime_exc_t>(*port_), "second");
}

TEST_F(CompletionPortTest, PlainStandardExceptionComesBackAsRuntimeExc) {
    port_->set_exception(std::logic_error("not a system exception"));
    EXPECT_EQ(caught_what<exc::runtime_exc_t>(*port_), "not a system exception");
}

TEST_F(CompletionPortTest, ErrorWithMessageAddsItAsTraceLine) {
    port_->set_error("Thread [reader](7) failed.", exc::runtime_exc_t("disk full"));

    EXPECT_EQ(port_->get_error_description(), "disk full\n--tr:Thread [reader](7) failed.");
    EXPECT_EQ(port_->get_error_message(), "disk full");
    EXPECT_EQ(calls_.take(), (std::vector<std::string>{"completed=1", "error=1"}));
}

TEST_F(CompletionPortTest, ErrorTextBecomesRuntimeExc) {
    port_->set_error_text("Operation is terminated.");
    EXPECT_EQ(caught_what<exc::runtime_exc_t>(*port_), "Operation is terminated.");
    EXPECT_EQ(calls_.take(), (std::vector<std::string>{"completed=1", "error=1"}));
}

TEST_F(CompletionPortTest, CompletionWithoutErrorCallsOnlyCompletionSinksOnce) {
    port_->set_completed();
    port_->set_completed();

    EXPECT_EQ(calls_.take(), (std::vector<std::string>{"completed=1"}));
    EXPECT_TRUE(port_->is_completed());
    EXPECT_FALSE(port_->has_error());
    EXPECT_FALSE(port_->get_error());
    EXPECT_EQ(port_->get_error_description(), "");
    EXPECT_EQ(port_->get_error_message(), "");
    EXPECT_NO_THROW(port_->rethrow_error());

    // A sink attached afterwards learns the state at once.
    port_->attach_completion_sink(boost::make_shared<recording_sink_t>(calls_, "late"));
    EXPECT_EQ(calls_.take(), (std::vector<std::string>{"late=1"}));
}

TEST(Trigger, CallsSinksOnEveryChangeInOrderOfAttachment) {
    call_log_t calls;
    synch::trigger_t trigger(true);
    trigger.attach(boost::make_shared<recording_sink_t>(calls, "a"));
    trigger.attach(boost::make_shared<recording_sink_t>(calls, "b"));
    trigger.set(true);
    trigger.set(false);
    trigger.set(true);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"a=1", "b=1", "a=0", "b=0", "a=1", "b=1"}));
    EXPECT_TRUE(trigger.get());
}

TEST(CondvarTriggerSink, WakesWaitersWhenTheTriggerTurnsFalseToo) {
    // Without the wake-up the waiter would sleep for ever: the test would hang, not pass.
    auto condition = boost::make_shared<boost::condition_variable>();
    boost::mutex mutex;
    synch::trigger_t trigger(true);
    synch::attach_condvar_trigger_sink(condition, trigger, true);
    bool seen_false = false;
    boost::thread waiter([&] {
        boost::unique_lock<boost::mutex> lock(mutex);
        // The predicate is read under the trigger's own lock, so a change cannot slip past.
        while (trigger.get()) {
            condition->wait(lock);
        }
        seen_false = true;
    });
    {
        // Set while holding the waiter's mutex: the waiter is either before its test or asleep.
        boost::unique_lock<boost::mutex> lock(mutex);
        trigger.set(false);
    }
    waiter.join();
    EXPECT_TRUE(seen_false);
}

}  // namespace
