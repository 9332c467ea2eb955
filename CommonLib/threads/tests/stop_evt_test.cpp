/*
 * Exercises a stop event, the subscriptions that tie it to completion ports, and the registry that
 * lets threads find the event of the thread that started them. The event tests signal and then
 * look at the port, either through its count of stored errors or by making it rethrow what it
 * holds. The order of subscribing and signalling matters, because it decides whether the stored
 * error carries the terminated trace event. The registry is shared through Instance(), so an entry
 * made by a test has to be taken out again before the test ends.
 */
#include <exception>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/stop_evt.h"
#include "CommonLib/threads/stop_evt_collection.h"
#include "CommonLib/threads/stop_evt_subscription.h"
#include "CommonLib/threads/tests/counting_port.h"
#include "CommonLib/threads/thread.h"

namespace {

using test_support::counting_port_t;

// The stored error's class, text and whether it carries the stop event (4).
struct stored_error_t {
    bool is_runtime_exc = false;
    std::string what;
    bool has_stop_event = false;
};

// Turns the port's error into plain values by making the port rethrow it. The runtime_exc_t
// handler stands first, so such an error is recorded with its class and trace event and not merely
// with its text.
stored_error_t stored_error(synch::i_completion_port& port) {
    stored_error_t result;
    try {
        port.rethrow_error();
        // Reached only when rethrow_error returns. The marker makes a port without an error differ
        // from one whose error has an empty text.
        result.what = "<nothing thrown>";
    } catch (const exc::runtime_exc_t& e) {
        result.is_runtime_exc = true;
        result.what = e.what();
        result.has_stop_event = exc::has_trace_event(exc::terminated, e);
    } catch (const std::exception& e) {
        result.what = e.what();
    }
    return result;
}

TEST(StopEvt, PortSubscribedBeforeSignalGetsTheStopEvent) {
    synch::CStopEvt stop("Network reconnection is disabled.");
    auto port = boost::make_shared<counting_port_t>();
    // Subscribing to an event that is not signalled stores nothing, so the two checks below prove
    // that the later error comes from Signal.
    stop.Subscribe(port);
    EXPECT_FALSE(port->has_error());
    EXPECT_FALSE(stop.GetWaitableEvent()->IsSignalled());

    // Without an argument, Signal sends the text given to the constructor.
    stop.Signal();

    const stored_error_t error = stored_error(*port);
    EXPECT_TRUE(error.is_runtime_exc);
    EXPECT_EQ(error.what, "Network reconnection is disabled.");
    EXPECT_TRUE(error.has_stop_event);
    EXPECT_TRUE(stop.IsSignalled());
    EXPECT_TRUE(stop.GetWaitableEvent()->IsSignalled());
}

TEST(StopEvt, PortSubscribedAfterSignalGetsTheCurrentMessageWithoutEvent) {
    synch::CStopEvt stop;
    stop.Signal("Job is cancelled.");
    auto port = boost::make_shared<counting_port_t>();
    stop.Subscribe(port);  // notified before Subscribe returns

    EXPECT_EQ(port->stored, 1);
    const stored_error_t error = stored_error(*port);
    EXPECT_TRUE(error.is_runtime_exc);
    EXPECT_EQ(error.what, "Job is cancelled.");
    // A late subscriber gets the same class and text as an early one but not the terminated event,
    // so code that tells stops apart by has_trace_event sees the two cases differently.
    EXPECT_FALSE(error.has_stop_event);
}

TEST(StopEvt, SecondSignalReplacesMessageAndNotifiesEveryPortAgain) {
    synch::CStopEvt stop;
    auto port = boost::make_shared<counting_port_t>();
    stop.Subscribe(port);
    stop.Subscribe(port);  // one entry
    stop.Signal("first");
    stop.Signal("second");

    EXPECT_EQ(stop.GetMessage(), "second");
    // Two signals times one entry give 2; had the second Subscribe added another entry, the count
    // would be 4.
    EXPECT_EQ(port->stored, 2);
    EXPECT_EQ(stored_error(*port).what, "second");
}

TEST(StopEvt, UnsubscribedPortsAreNotNotified) {
    synch::CStopEvt stop;
    auto kept = boost::make_shared<counting_port_t>();
    auto dropped = boost::make_shared<counting_port_t>();
    auto stranger = boost::make_shared<counting_port_t>();
    stop.Subscribe(kept);
    stop.Subscribe(dropped);
    stop.Unsubscribe(dropped);
    stop.Unsubscribe(stranger);  // never subscribed: nothing happens
    stop.Signal();

    EXPECT_EQ(kept->stored, 1);
    EXPECT_EQ(dropped->stored, 0);
    // A default-constructed event that is signalled without a text falls back to this message.
    EXPECT_EQ(stored_error(*kept).what, "Operation is terminated.");
}

TEST(StopEvt, ResetClearsOnlyTheFlag) {
    synch::CStopEvt stop;
    stop.Signal("last");
    stop.Reset();
    EXPECT_FALSE(stop.IsSignalled());
    // The flag and the waitable event are separate states: after Reset the flag is down, yet a
    // wait on the event would still be let through.
    EXPECT_TRUE(stop.GetWaitableEvent()->IsSignalled());
    EXPECT_EQ(stop.GetMessage(), "last");
}

TEST(StopEvt, ProcessWideEventsCarryTheirMessages) {
    EXPECT_EQ(synch::GetAppStopEvt().GetMessage(), "Application is shutting down.");
    EXPECT_EQ(synch::GetJobStopEvt().GetMessage(), "Job is being terminated.");
    // Comparing addresses shows that the accessor returns one shared object and not a new one with
    // an equal message.
    EXPECT_EQ(&synch::GetAppStopEvt(), &synch::GetAppStopEvt());
}

TEST(StopEvtSubscription, ThrowsTheStopAtOnceForASignalledEvent) {
    auto stop = boost::make_shared<synch::CStopEvt>("Application is shutting down.");
    stop->Signal();
    auto port = boost::make_shared<synch::completion_port_t>();
    try {
        synch::CStopEvtSubscription subscription(port, stop);
        // The stop has to come out of the constructor itself, so getting past the line above is
        // already a failure.
        FAIL() << "nothing thrown";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(), "Application is shutting down.");
    }
}

TEST(StopEvtSubscription, UnsubscribesWhenItEnds) {
    auto stop = boost::make_shared<synch::CStopEvt>();
    auto port = boost::make_shared<counting_port_t>();
    { synch::CStopEvtSubscription subscription(port, stop); }
    // Signalled after the subscription's scope has closed, so a count of 0 shows that its
    // destructor took the port off the event.
    stop->Signal();
    EXPECT_EQ(port->stored, 0);
}

TEST(StopEvtSubscription, WithoutRegisteredStopEventThrowsOnlyAnErrorThePortHolds) {
    auto clean = boost::make_shared<synch::completion_port_t>();
    EXPECT_NO_THROW(synch::CStopEvtSubscription subscription(clean));

    auto failed = boost::make_shared<synch::completion_port_t>();
    failed->set_error_text("earlier failure");
    EXPECT_THROW(synch::CStopEvtSubscription subscription(failed), exc::runtime_exc_t);
}

TEST(StopEvtCollection, ThreadsInheritTheirCreatorsStopEventWhileRegistered) {
    const auto registry = synch::CStopEvtCollection::Instance();
    const auto stop = boost::make_shared<synch::CStopEvt>("Job is cancelled.");
    // Taken on this thread, because inside the child the same call would return the child's own
    // id.
    const uint64_t creator = synch::get_current_thread_id();
    boost::shared_ptr<synch::CStopEvt> without_creator_entry;
    boost::shared_ptr<synch::CStopEvt> inherited;
    boost::shared_ptr<synch::CStopEvt> after_registration;

    {
        // Started before the creator registers: nothing to inherit.
        synch::thread_t early([&](void*) { without_creator_entry = registry->GetCurrentThreadStopEvt(); },
                              nullptr, "early");
        // Joined before the registration below, so the lookup surely ran without a creator entry
        // and the captured result is complete when it is read.
        early.join(-1);
    }
    registry->RegisterCurrentThread(stop);
    {
        synch::thread_t child(
            [&](void*) {
                // The child has registered nothing itself, so what it finds here comes from its
                // creator's entry.
                inherited = registry->GetCurrentThreadStopEvt();
                { synch::CStopEvtThreadRegistration nested(creator); }
                // The end of the nested registration leaves the child with no event at all; the
                // lookup does not fall back to the one it inherited.
                after_registration = registry->GetCurrentThreadStopEvt();
            },
            nullptr, "child");
        child.join(-1);
    }
    // This registration is not bound to a scope. Without the call the entry would outlive the test
    // body and the last expectation would fail.
    registry->UnregisterCurrentThread();

    EXPECT_FALSE(without_creator_entry);
    EXPECT_EQ(inherited, stop);
    EXPECT_FALSE(after_registration);
    EXPECT_FALSE(registry->GetCurrentThreadStopEvt());
}

}  // namespace
