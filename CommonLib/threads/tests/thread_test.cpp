/*
 * Exercises threads at three levels: the plain thread object, the worker around a callable, and
 * the processing thread that runs a stage and reports to a completion port. An exception that
 * leaves the body is stored for whoever asks or joins, while an interruption counts as a normal
 * end. A stage is stopped through its port: storing an error there wakes the stage that waits on
 * it. The context tests add what a thread takes over from its creator. Where timing matters,
 * events show that a thread has reached a certain point.
 */
#include <fstream>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>
#include <boost/thread/exceptions.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "CommonLib/threads/proc_thread.h"
#include "CommonLib/threads/thread.h"
#include "CommonLib/threads/thread_context.h"
#include "CommonLib/threads/wait_any_event.h"
#include "CommonLib/threads/worker_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

TEST(Thread, ThrowingProcedureIsLoggedAndStoredAsThreadFailure) {
    test_support::log_capture_t capture;
    synch::thread_t thread([](void*) { throw std::runtime_error("disk full"); }, nullptr, "Reader thread");
    // Here wait reports just that the thread has ended, so it is true although the procedure
    // threw; the failure is read separately below.
    ASSERT_TRUE(thread.wait(-1));

    const std::string id = std::to_string(thread.get_thread_id());
    EXPECT_FALSE(thread.is_running());
    EXPECT_TRUE(thread.has_error());
    EXPECT_EQ(thread.get_error_description(), "disk full\n--tr:Thread [Reader thread](" + id + ") failed.");
    // The procedure threw a std::runtime_error, but it comes back as a runtime_exc_t, the class
    // that can carry the added trace line.
    EXPECT_THROW(thread.rethrow_error(), exc::runtime_exc_t);
    EXPECT_NE(capture.bodies().find("         | ERR |disk full\n"), std::string::npos) << capture.bodies();
}

TEST(Thread, JoinTimeOutNamesTheThreadAndLeavesItRunning) {
    // Both events are declared before the thread that captures them by reference, so they are
    // destroyed after it.
    posix::posix_manual_reset_event_t started(false);
    posix::posix_manual_reset_event_t release(false);
    synch::thread_t thread(
        [&](void*) {
            started.Set();
            release.Wait(-1);
        },
        nullptr, "Slow worker");
    // Makes sure that the thread is inside its procedure and held by the second event, so the join
    // below times out on a running thread and not on one that has yet to start.
    ASSERT_TRUE(started.Wait(-1));

    try {
        thread.join(100);
        FAIL() << "nothing thrown";
    } catch (const exc::runtime_exc_t& e) {
        // first_line gives the bare cause, while what() also holds the trace line with the
        // thread's id and name.
        EXPECT_EQ(e.first_line(), "Thread not finished within [100] milliseconds.");
        EXPECT_STREQ(e.what(),
                     ("Thread not finished within [100] milliseconds.\n--tr:Failed to wait for thread [" +
                      std::to_string(thread.get_thread_id()) + "](Slow worker) to finish.")
                         .c_str());
    }
    EXPECT_TRUE(thread.is_running());
    // A join that timed out does not use the thread up: once released, it can be joined again and
    // ends without an error.
    release.Set();
    EXPECT_NO_THROW(thread.join(-1));
    EXPECT_FALSE(thread.has_error());
}

TEST(Thread, BoostInterruptionEndsTheThreadWithoutFailure) {
    test_support::log_capture_t capture;
    synch::thread_t thread([](void*) { throw boost::thread_interrupted(); }, nullptr, "Interrupted");
    EXPECT_TRUE(thread.wait(-1));
    EXPECT_FALSE(thread.has_error());
    // Searches for the error mark alone, so other log lines about the thread are allowed.
    EXPECT_EQ(capture.bodies().find("ERR |"), std::string::npos) << capture.bodies();
}

TEST(Thread, NamesItselfForTheProcessList) {
    std::string comm;
    synch::thread_t thread(
        [&](void*) {
            // This path leads to whichever thread opens it, so it has to be read inside the
            // procedure.
            std::ifstream in("/proc/thread-self/comm");
            std::getline(in, comm);
        },
        nullptr, "(async) reconn. sender main");
    thread.join(-1);
    EXPECT_EQ(comm, "(async) reconn.");  // the kernel keeps 15 bytes
}

// A thread may still be starting or running when the process exits (a service that ends while
// a worker is busy): the process-wide registries a thread uses must outlive the exit handlers,
// else a destroyed mutex that the thread holds aborts the exit.
TEST(Thread, AThreadStillStartingWhenTheProcessExitsLetsItExitCleanly) {
    // The registries exist before the fork, so the child's exit handlers would destroy them.
    synch::thread_t([](void*) {}, nullptr, "Warm up").join(-1);
    // Whether the new thread is still starting or already paused when the exit handlers run
    // changes from round to round, hence the many repeats.
    for (int round = 0; round < 300; ++round) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Allocated with new and not deleted, so no destructor ends the thread and it is still
            // there when the process exits.
            new synch::thread_t([](void*) { ::pause(); }, nullptr, "Left running");
            // std::exit runs the exit handlers and the destructors of static objects, which are
            // the subject of the test; _exit would skip them.
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An aborted exit ends the child by a signal, which makes WIFEXITED false, so it fails
        // here just as a non-zero code does.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "round " << round << ", status " << status;
    }
}

TEST(ThreadContext, ChildContextsSeeTheirCreatorsRestrictionAndValue) {
    struct seen_t {
        bool restricted = false;
        boost::optional<uint64_t> value;
    };
    seen_t child;
    seen_t not_inherited;
    seen_t fresh;
    synch::thread_t creator(
        [&](void*) {
            // Everything is set on a thread of its own, so the context starts out unset and the
            // test thread's context stays as it was.
            const auto context = synch::CThreadContext::GetCurrent();
            EXPECT_FALSE(context->IsRestrictedMode());
            EXPECT_FALSE(context->FindValue());
            context->SetRestrictedMode();
            context->SetValue(42);
            // Started after both settings were made, so the child has something to inherit.
            synch::thread_t inheriting(
                [&](void*) {
                    const auto mine = synch::CThreadContext::GetCurrent();
                    // Read before ClearInherit, since that call changes what the same context
                    // answers two lines further down.
                    child = {mine->IsRestrictedMode(), mine->FindValue()};
                    mine->ClearInherit();
                    not_inherited = {mine->IsRestrictedMode(), mine->FindValue()};
                },
                nullptr, "inheriting");
            // Joining inside the procedure keeps the creator, and so its context, alive while the
            // child looks at it.
            inheriting.join(-1);
        },
        nullptr, "creator");
    creator.join(-1);
    // The test thread's own context is not touched by its children.
    fresh = {synch::CThreadContext::GetCurrent()->IsRestrictedMode(),
             synch::CThreadContext::GetCurrent()->FindValue()};

    EXPECT_TRUE(child.restricted);
    EXPECT_EQ(child.value, boost::optional<uint64_t>(42));
    EXPECT_FALSE(not_inherited.restricted);
    EXPECT_EQ(not_inherited.value, boost::optional<uint64_t>(42));  // the value ignores the flag
    EXPECT_FALSE(fresh.restricted);
    EXPECT_FALSE(fresh.value);
}

TEST(WorkerThread, UnnamedThreadTracesUnderItsDefaultName) {
    test_support::log_capture_t capture;
    {
        synch::Thread worker([] {}, "");
        EXPECT_EQ(worker.GetName(), "<Unnamed Thread>");
        EXPECT_TRUE(worker.Join(-1));
    }
    // Read after the worker's scope has closed, so both the opening line and the one ending in
    // "ok." have been written.
    EXPECT_EQ(capture.bodies(),
              "cli      | Thread [<Unnamed Thread>].\ncli      | Thread [<Unnamed Thread>]. ok.\n");
}

TEST(WorkerThread, JoinRethrowsTheErrorTheCallableEndedWith) {
    test_support::log_capture_t capture;
    synch::Thread worker([] { throw exc::runtime_exc_t("connection refused"); }, "Hqs connect");
    // Either the error is stored already and comes back, or the join waits for the end.
    std::string text = what_of([&] { worker.Join(-1); });
    // A join that had to wait for the end returns without throwing, and the stored error comes out
    // of the next join. The thread has ended by then, so a limit of 0 is enough.
    if (text == "<nothing thrown>") {
        text = what_of([&] { worker.Join(0); });
    }
    EXPECT_TRUE(worker.HasError());
    EXPECT_FALSE(worker.IsRunning());
    // Cut at the first trace line, because the thread's id in it changes from run to run.
    EXPECT_EQ(text.substr(0, text.find("\n--tr:")), "connection refused");
    EXPECT_NE(text.find("\n--tr:Thread [Hqs connect]("), std::string::npos) << text;
    EXPECT_NE(text.find(") failed."), std::string::npos) << text;
}

TEST(WorkerThread, InterruptionEndsTheCallableWithoutError) {
    // The sleep lasts ten minutes, so a Join that returns promptly shows that Interrupt cut it
    // short.
    synch::Thread worker([] { synch::sleep_ms(600000); }, "sleeper");
    worker.Interrupt();
    EXPECT_TRUE(worker.Join(-1));
    EXPECT_FALSE(worker.HasError());
}

// A stage that works until its port holds an error, as the channel's stages do.
class waiting_stage_t : public synch::async_processing_stage_t {
public:
    explicit waiting_stage_t(const boost::shared_ptr<synch::i_completion_port>& port)
        : stopped_(boost::make_shared<synch::CWaitAnyEvent>()) {
        // The event is attached while the stage is being built, before a thread runs it, so an
        // error stored in the port at any time after that ends the wait in process. The port and
        // the stage share the event.
        port->attach_error_sink(stopped_);
    }
    // Waits without a limit, so an error in the port is what ends this stage; a thread that is to
    // be joined needs one stored first.
    void process() override { stopped_->Wait(-1); }
    std::string get_name() override { return "reconn. sender 1"; }

private:
    boost::shared_ptr<synch::CWaitAnyEvent> stopped_;
};

class failing_stage_t : public synch::async_processing_stage_t {
public:
    void process() override { throw exc::runtime_exc_t("peer closed"); }
    std::string get_name() override { return "reconn. receiver 1"; }
};

TEST(ProcThread, DestructorStopsTheStageThroughThePort) {
    auto port = boost::make_shared<synch::completion_port_t>();
    { synch::proc_thread_t thread(port, boost::make_shared<waiting_stage_t>(port)); }
    // Nothing else in this test stores an error, so the one found here was put into the port by
    // the thread's destructor, which is also what woke the stage.
    const boost::shared_ptr<exc::exc_base_t> error = port->get_error();
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Operation is terminated.");
    EXPECT_TRUE(exc::has_trace_event(exc::terminated, *error));
}

TEST(ProcThread, FirstStageFailureGoesIntoThePort) {
    test_support::log_capture_t capture;
    auto port = boost::make_shared<synch::completion_port_t>();
    synch::proc_thread_t thread(port, boost::make_shared<failing_stage_t>());
    // Returns normally although the stage failed: the failure is kept in the port and is not
    // thrown at the waiting caller.
    thread.wait_for_completion(-1);

    EXPECT_EQ(port->get_error_description(),
              "peer closed\n--tr:Processing thread has failed. Thread name: [reconn. receiver 1]");
    EXPECT_NE(capture.bodies().find(
                  "         | ERR |Processing thread has failed. Thread name: [reconn. receiver 1]\n"),
              std::string::npos)
        << capture.bodies();
}

TEST(ProcThread, WaitForCompletionAnnouncesTheWaitAndWrapsItsTimeOut) {
    auto port = boost::make_shared<synch::completion_port_t>();
    synch::proc_thread_t thread(port, boost::make_shared<waiting_stage_t>(port));
    {
        test_support::log_capture_t capture;
        // The announcement counts whole seconds, so 100 ms appear as [0] sec.
        const std::string text = what_of([&] { thread.wait_for_completion(100); });
        EXPECT_NE(
            capture.bodies().find("         | Awaiting [0] sec for stage [reconn. sender 1] to complete.\n"),
            std::string::npos)
            << capture.bodies();
        // The first line is the inner cause and the last one the context added outermost; the
        // trace lines in between are left unchecked.
        EXPECT_EQ(text.substr(0, text.find('\n')), "Thread not finished within [100] milliseconds.");
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), "--tr:Failed to wait for processing stage to finish.");
    }
    // Lets the stage finish. Without an error in the port the unlimited wait below would not
    // return.
    port->set_error_text("stopped");
    thread.wait_for_completion(-1);
    // Ended: nothing more to announce.
    test_support::log_capture_t capture;
    thread.wait_for_completion(-1);
    EXPECT_EQ(capture.bodies(), "");
}

}  // namespace
