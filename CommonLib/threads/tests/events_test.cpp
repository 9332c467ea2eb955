#include <atomic>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "CommonLib/threads/posix_waitable_manual_event.h"
#include "CommonLib/threads/wait_any_event.h"
#include "CommonLib/threads/wait_for_multiple_events.h"

namespace {

using event_t = posix::posix_manual_reset_event_t;
using event_ptr = boost::shared_ptr<event_t>;

event_ptr make_event(bool state = false) {
    return boost::make_shared<event_t>(state);
}

TEST(ManualResetEvent, WaitsReturnTheStateAndResetOnlyWhenAsked) {
    event_t event(false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));  // manual reset: still set
    EXPECT_TRUE(event.WaitAndReset(0));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitAndReset(0));
}

TEST(ManualResetEvent, WaitReturnsWhenAnotherThreadSetsIt) {
    event_t event(false);
    boost::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.Wait(-1));
    setter.join();
}

TEST(ManualResetEvent, SetSetsChainedEventsAlsoWhenAlreadySet) {
    event_t source(false);
    const event_ptr chained = make_event();
    source.SetSignalledConditionEvent(chained);
    source.SetSignalledConditionEvent(chained);
    EXPECT_EQ(source.GetConditionEventSet().size(), 1u);

    source.Set();
    EXPECT_TRUE(chained->IsSet());
    chained->Reset();
    source.Set();  // already set: the chain is set again
    EXPECT_TRUE(chained->IsSet());
}

TEST(ManualResetEvent, ChainingToASetEventSetsTheTargetAtOnceWithoutChainingIt) {
    event_t source(true);
    const event_ptr target = make_event();
    source.SetSignalledConditionEvent(target);
    EXPECT_TRUE(target->IsSet());
    EXPECT_TRUE(source.GetConditionEventSet().empty());
}

TEST(WaitForMultipleEvents, ReturnsTheLowestSetIndexWithoutWaiting) {
    const std::vector<event_ptr> events{make_event(), make_event(true), make_event(true)};
    bool timed_out = false;
    EXPECT_EQ(posix::WaitForMultipleEvents(events, -1, timed_out), 1);
    EXPECT_FALSE(timed_out);
}

TEST(WaitForMultipleEvents, WakesForTheEventAnotherThreadSetsAndReusesItsSignaller) {
    const std::vector<event_ptr> events{make_event(), make_event(), make_event()};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        events[2]->Reset();
        // Set only once the wait has chained its signaller to the last event: set earlier, the
        // first wait would find it set while chaining and chain that event nothing.
        boost::thread setter([&] {
            while (events[2]->GetConditionEventSet().empty()) {
                boost::this_thread::yield();
            }
            events[2]->Set();
        });
        bool timed_out = false;
        EXPECT_EQ(posix::WaitForMultipleEvents(events, -1, timed_out), 2);
        EXPECT_FALSE(timed_out);
        setter.join();
    }
    // One signaller chained to each event, not one per call.
    for (const auto& event : events) {
        EXPECT_EQ(event->GetConditionEventSet().size(), 1u);
    }
}

TEST(WaitForMultipleEvents, EveryWaiterOnASharedSignallerWakes) {
    const std::vector<event_ptr> events{make_event(), make_event()};
    // Many rounds, so that both waiters often sit in the wait when the event is set.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> waiting{0};
        int results[2] = {-2, -2};
        auto waiter = [&](int slot) {
            bool timed_out = false;
            ++waiting;
            results[slot] = posix::WaitForMultipleEvents(events, 3000, timed_out);
        };
        boost::thread first(waiter, 0);
        boost::thread second(waiter, 1);
        while (waiting.load() < 2) {
            boost::this_thread::yield();
        }
        boost::this_thread::sleep_for(boost::chrono::microseconds(round % 7 * 50));
        events[0]->Set();
        // A lost wake-up shows as -1 after the waiter's whole time-out.
        first.join();
        second.join();
        EXPECT_EQ(results[0], 0);
        EXPECT_EQ(results[1], 0);
        events[0]->Reset();
    }
}

TEST(WaitForMultipleEvents, TimesOutWithMinusOneAndTheFlagSet) {
    struct Case {
        const char* what;
        std::vector<event_ptr> events;
    } cases[] = {
        {"no events", {}},
        {"unset events", {make_event(), make_event()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool timed_out = false;
        EXPECT_EQ(posix::WaitForMultipleEvents(c.events, 20, timed_out), -1);
        EXPECT_TRUE(timed_out);
    }
}

// Bytes waiting in a pipe.
int pending_bytes(int fd) {
    int count = -1;
    ::ioctl(fd, FIONREAD, &count);
    return count;
}

bool polls_readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(PosixWaitableManualEvent, PipeHoldsOneByteExactlyWhileSet) {
    posix::CPosixWaitableManualEvent event;
    std::vector<int> fds{-7};
    event.GetPollDescriptors(fds);
    ASSERT_EQ(fds.size(), 2u);
    EXPECT_EQ(fds[0], -7);  // appended, not replaced
    const int fd = fds[1];

    EXPECT_FALSE(event.IsSignalled());
    EXPECT_FALSE(polls_readable(fd));
    event.Set(true);
    event.Set(true);
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_TRUE(polls_readable(fd));
    EXPECT_EQ(pending_bytes(fd), 1);
    event.Set(false);
    EXPECT_FALSE(event.IsSignalled());
    EXPECT_FALSE(polls_readable(fd));
    EXPECT_EQ(pending_bytes(fd), 0);
}

TEST(WaitAnyEvent, AttachmentMirrorsTheTriggersCurrentState) {
    struct Case {
        const char* what;
        bool port_has_error;
        bool event_set_before;
        bool expected;
    } cases[] = {
        {"unset trigger resets a set event", false, true, false},
        {"set trigger sets an unset event", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto port = boost::make_shared<synch::completion_port_t>();
        if (c.port_has_error) {
            port->set_error_text("stopped");
        }
        auto event = make_event(c.event_set_before);
        auto sink = boost::make_shared<synch::CWaitAnyEvent>(event);
        port->attach_error_sink(sink);
        EXPECT_EQ(sink->Wait(0), c.expected);
        EXPECT_EQ(event->IsSet(), c.expected);
    }
}

TEST(WaitAnyEvent, StaysSetAfterTheWait) {
    auto port = boost::make_shared<synch::completion_port_t>();
    auto sink = boost::make_shared<synch::CWaitAnyEvent>();
    port->attach_error_sink(sink);
    EXPECT_FALSE(sink->Wait(0));
    boost::thread producer([&] { port->set_error_text("stopped"); });
    EXPECT_TRUE(sink->Wait(-1));
    EXPECT_TRUE(sink->Wait(0));
    producer.join();
}

}  // namespace
