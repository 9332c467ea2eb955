// The native asynchronous reader reads real files through real kernel AIO. Where a test must hold
// completions back or make a cancel fail, the system-call table hands the calls to a gate that
// stands in front of the real ones.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/posix_async_file_reader.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/streams/async_task.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/system_calls_override.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using namespace std::chrono_literals;

// What happened, in order: submissions and reaped completions (by the gate), task outcomes.
class journal_t {
public:
    // The lock is given up before the waiters are woken, so a woken thread does not run straight
    // into a mutex that is still held.
    void add(const std::string& line) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        }
        changed_.notify_all();
    }
    // Returns a copy, as other threads may add lines while the caller is still comparing.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Waits until `line` is recorded; false after 10 s.
    bool wait_for(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The whole journal is searched on every wake-up, so a line recorded before the wait began
        // counts too. The other side of this is that an old line of the same text satisfies the
        // wait until clear() is called.
        return changed_.wait_for(lock, 10s, [&] {
            for (const std::string& recorded : lines_) {
                if (recorded == line) {
                    return true;
                }
            }
            return false;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    // Mutable so that the const reader lines() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// One journal shared by the gate and the tasks puts system calls and task outcomes into a single
// order across threads, which is what the tests compare.
journal_t g_journal;

// Holds the kernel's completions back until the test releases them, request by request (by file
// offset) or all at once; the reads themselves are real and done by the kernel meanwhile.
class aio_gate_t {
public:
    // Puts every setting back to its start, holding included, so a test or table row does not
    // inherit releases or a cancel mode from the one before. Settings such as set_cancel() must
    // therefore follow this call.
    void install(test_support::system_calls_override_t& calls) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holding_ = true;
            released_.clear();
            stash_.clear();
            getevents_failures_ = 0;
            cancel_result_ = kRealCancel;
        }
        // From here on the reader's calls pass through the gate. Install it before making a
        // reader, or its first submissions could escape the journal.
        calls->io_submit = &submit;
        calls->io_getevents = &getevents;
        calls->io_cancel = &cancel;
    }
    void release(uint64_t offset) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The offset stays in the set, so a release may come before the read has ended; the
            // completion then passes as soon as it is seen.
            released_.insert(offset);
        }
        changed_.notify_all();
    }
    void release_all() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Ends the holding for later requests as well, not just for those stashed now. Only
            // install() turns it on again.
            holding_ = false;
        }
        changed_.notify_all();
    }
    // The next `count` io_getevents calls (a waiting one included) fail with EBADF.
    void fail_getevents(int count) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            getevents_failures_ = count;
        }
        // Wakes a get() that is sleeping between two looks, so that a call already waiting fails
        // without using up its pause.
        changed_.notify_all();
    }
    // io_cancel: the real call (kRealCancel), success (0), or failure with that errno.
    static constexpr int kRealCancel = -1;
    void set_cancel(int result) {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_result_ = result;
    }

private:
    // Journals the requests after the kernel has taken them. A failed call returns -1 and leaves
    // the loop without a pass, and a partly accepted batch records just the accepted ones.
    static long submit(aio_context_t context, long count, struct iocb** requests) {
        const long submitted = posix::real_system_calls().io_submit(context, count, requests);
        for (long i = 0; i < submitted; ++i) {
            g_journal.add("submit " + std::to_string(requests[i]->aio_offset));
        }
        return submitted;
    }

    // The system-call table takes plain function pointers, so the entry points are static and
    // reach the gate's state through instance().
    static long getevents(aio_context_t context, long min_nr, long nr, struct io_event* events,
                          struct timespec* timeout) {
        return instance().get(context, min_nr, nr, events, timeout);
    }

    static int cancel(aio_context_t context, struct iocb* request, struct io_event* result) {
        int mode = 0;
        {
            std::lock_guard<std::mutex> lock(instance().mutex_);
            // Copied out under the lock, so the mutex is free again while the real call runs.
            mode = instance().cancel_result_;
        }
        if (mode == kRealCancel) {
            return posix::real_system_calls().io_cancel(context, request, result);
        }
        // Claims success without telling the kernel, so the read itself still runs and its event
        // may sit in the kernel or the stash.
        if (mode == 0) {
            return 0;
        }
        // Same convention as the real wrapper: -1 with the reason in errno.
        errno = mode;
        return -1;
    }

    // Plays io_getevents on top of the real one. Each pass takes whatever the kernel has finished
    // into the stash, then hands out the released part, until enough is found or the time is up.
    // The timeout is dereferenced at once, so callers must pass one and cannot ask for an endless
    // wait with null.
    long get(aio_context_t context, long min_nr, long nr, struct io_event* events, struct timespec* timeout) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout->tv_sec) +
                              std::chrono::nanoseconds(timeout->tv_nsec);
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            // Tested on every pass, not just on entry, so a call that is already waiting can be
            // made to fail. Each failure uses up one of the count.
            if (getevents_failures_ > 0) {
                --getevents_failures_;
                errno = EBADF;
                return -1;
            }
            struct io_event ready[16];
            struct timespec now = {0, 0};
            // With a minimum of 0 and a zero timeout this only looks and does not block, which
            // matters because mutex_ is held and a release needs it.
            const long got = posix::real_system_calls().io_getevents(context, 0, 16, ready, &now);
            if (got < 0) {
                return got;
            }
            // An event leaves the kernel for good once it is read, so it is kept here before
            // anything decides whether it may pass.
            stash_.insert(stash_.end(), ready, ready + got);
            long handed = 0;
            for (auto it = stash_.begin(); it != stash_.end() && handed < nr;) {
                // The event's obj field carries the address of the request, so the reader has to
                // keep its iocb alive until the event is handed over. Requests are told apart by
                // offset alone: two reads at the same offset are released together.
                const uint64_t offset = reinterpret_cast<struct iocb*>(it->obj)->aio_offset;
                if (holding_ && released_.count(offset) == 0) {
                    ++it;
                    continue;
                }
                events[handed++] = *it;
                // Takes the journal's lock while holding the gate's. This cannot deadlock, as the
                // journal does not call the gate and tasks release the gate after add() has
                // returned.
                g_journal.add("reaped " + std::to_string(offset));
                // erase() yields the next element, so the iterator moves on without an increment
                // here; only the held branch above increments.
                it = stash_.erase(it);
            }
            // At least one event is required even for a minimum of 0, so such a call waits out its
            // timeout when nothing is released. Once the deadline has passed, the result may be 0
            // or below the minimum.
            if ((handed > 0 && handed >= min_nr) || std::chrono::steady_clock::now() >= deadline) {
                return handed;
            }
            // The kernel gives no signal when a read ends; look again soon or on a release.
            changed_.wait_for(lock, 5ms);
        }
    }

    static aio_gate_t& instance();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = true;                 // guarded by mutex_
    std::set<uint64_t> released_;         // guarded by mutex_
    std::vector<struct io_event> stash_;  // guarded by mutex_
    int getevents_failures_ = 0;          // guarded by mutex_
    int cancel_result_ = kRealCancel;     // guarded by mutex_
};

aio_gate_t g_gate;
// Defined after the object because the static entry points inside the class need it before g_gate
// can be declared.
aio_gate_t& aio_gate_t::instance() {
    return g_gate;
}

// Journals its outcome as "complete <name>" or "error <name>: <what>" and counts its calls.
class journal_task_t : public io::disk::IAsyncIoTask {
public:
    // The flag is for tests in which a failure must end while a completion is still held: the
    // error of one request then opens the gate for the rest.
    explicit journal_task_t(std::string name, bool release_gate_on_error = false)
        : name_(std::move(name)), release_gate_on_error_(release_gate_on_error) {}
    void OnComplete() override {
        ++calls;
        g_journal.add("complete " + name_);
    }
    void OnError(const std::exception& error) override {
        ++calls;
        g_journal.add("error " + name_ + ": " + error.what());
        // Comes after the journal line, so "error" is on record before the "reaped" that it makes
        // possible.
        if (release_gate_on_error_) {
            g_gate.release_all();
        }
    }
    // A plain int without a lock. The tests read it after the reader is gone, or for a task whose
    // request was refused.
    int calls = 0;

private:
    std::string name_;
    bool release_gate_on_error_;
};

class AsyncFileReader : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal outlives each test, and old lines would satisfy wait_for at once.
        g_journal.clear();
        path_ = folder_.path() + "/data";
        const int fd = ::open(path_.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        // Each byte is the digit of its own offset, so a buffer's content tells where it was read
        // from.
        ASSERT_EQ(::write(fd, "0123456789", 10), 10);
        fd_ = fd;
    }
    // The descriptor stays the fixture's own. Readers live inside the test bodies and are gone
    // before it is closed.
    void TearDown() override { ::close(fd_); }

    test_support::temp_folder_t folder_{"kavor aio"};
    std::string path_;
    int fd_ = -1;
};

TEST_F(AsyncFileReader, CompletesWholeReadsAndFailsAShortReadAlone) {
    char a[4] = {};
    char b[6] = {};
    std::vector<char> c(4096);
    const auto task_a = boost::make_shared<journal_task_t>("a");
    const auto task_b = boost::make_shared<journal_task_t>("b");
    const auto task_c = boost::make_shared<journal_task_t>("c");
    {
        // A limit of 4 leaves room for all three reads at once, so none has to wait for another.
        const auto reader = posix::MakeAsyncFileReader(fd_, 4);
        reader->ReadAsync(0, 4, a, task_a);
        // Asks for 4096 bytes of a file that holds 10. The kernel reports success with 10 bytes,
        // and the reader turns that into an error for this task while its neighbours complete.
        reader->ReadAsync(0, 4096, c.data(), task_c);
        reader->ReadAsync(4, 6, b, task_b);
        // The waits stay inside the block because destroying the reader ends whatever is still
        // open with an error.
        ASSERT_TRUE(g_journal.wait_for("complete a"));
        ASSERT_TRUE(g_journal.wait_for("complete b"));
        ASSERT_TRUE(g_journal.wait_for(
            "error c: Failed to complete aio read request. Read '10' bytes, wanted '4096'"));
    }
    EXPECT_EQ(std::string(a, 4), "0123");
    EXPECT_EQ(std::string(b, 6), "456789");
    // Each task has been seen in the journal once by now, so a sum of 3 rules out a second call to
    // any of them.
    EXPECT_EQ(task_a->calls + task_b->calls + task_c->calls, 3);
}

TEST_F(AsyncFileReader, AWaitingRequestIsSubmittedOnceAnEarlierOneCompletes) {
    test_support::system_calls_override_t calls;
    g_gate.install(calls);
    char buffer[3] = {};
    {
        // Two requests may be in flight, so the third has to wait inside the reader.
        const auto reader = posix::MakeAsyncFileReader(fd_, 2);
        for (int i = 0; i < 3; ++i) {
            reader->ReadAsync(i, 1, buffer + i, boost::make_shared<journal_task_t>(std::to_string(i)));
        }
        // Compared without waiting: the first two submissions happen within ReadAsync itself, and
        // the third call returns although its request is still queued.
        EXPECT_EQ(g_journal.lines(), (std::vector<std::string>{"submit 0", "submit 1"}));

        // Frees one of the two places while request 1 stays held, so "submit 2" can only be due to
        // the end of request 0.
        g_gate.release(0);
        ASSERT_TRUE(g_journal.wait_for("submit 2"));
        g_gate.release_all();
        ASSERT_TRUE(g_journal.wait_for("complete 1"));
        ASSERT_TRUE(g_journal.wait_for("complete 2"));
    }
    const std::vector<std::string> lines = g_journal.lines();
    // Gives the position of a line in the journal. A line that is absent gives the size, which is
    // behind all others.
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    // The finished task hears of its result before the free place is given to the next request.
    EXPECT_LT(at("complete 0"), at("submit 2"));
    EXPECT_EQ(std::string(buffer, 3), "012");
}

// Destroying the reader must end all requests, and the kernel may still be writing into the buffer
// of one in flight. Its task is therefore told last, after its event has been reaped or the cancel
// has succeeded. The rows go through the possible answers of io_cancel.
TEST_F(AsyncFileReader, DestructionEndsEveryRequestOnceWaitingOnesFirstInFlightOnesOnceReaped) {
    const std::string terminated = ": Device async reader was terminated";
    struct {
        const char* name;
        int cancel;
        bool reaped;
        bool refusal_logged;
    } const cases[] = {
        {"the kernel cannot cancel a file read", aio_gate_t::kRealCancel, true, true},
        {"io_cancel fails", EAGAIN, true, true},
        {"cancel in progress, the event still comes", EINPROGRESS, true, false},
        {"io_cancel cancels", 0, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        g_journal.clear();
        test_support::system_calls_override_t calls;
        g_gate.install(calls);
        // Has to follow install(), which sets the mode back to the real cancel.
        g_gate.set_cancel(row.cancel);
        test_support::log_capture_t capture;
        char buffer[3] = {};
        std::vector<boost::shared_ptr<journal_task_t>> tasks;
        {
            // With a limit of 1, request 0 is in flight and held by the gate, while 1 and 2 wait
            // in the queue. Leaving the block runs the destructor.
            const auto reader = posix::MakeAsyncFileReader(fd_, 1);
            for (int i = 0; i < 3; ++i) {
                // The first waiting request's end lets the held completion through.
                tasks.push_back(boost::make_shared<journal_task_t>(std::to_string(i), i == 1));
                reader->ReadAsync(i, 1, buffer + i, tasks.back());
            }
        }
        // The queued requests end first and in their order. Request 1 opens the gate on its error;
        // without that the destructor would wait for an event that the gate keeps back.
        std::vector<std::string> expected = {"submit 0", "error 1" + terminated, "error 2" + terminated};
        // After a successful cancel no event is due, so none is awaited. In the other rows the
        // event must be collected before the task is told.
        if (row.reaped) {
            expected.push_back("reaped 0");
        }
        // The read itself may have gone well, but the task still gets the termination error once
        // the reader is being destroyed.
        expected.push_back("error 0" + terminated);
        EXPECT_EQ(g_journal.lines(), expected);
        for (const auto& task : tasks) {
            EXPECT_EQ(task->calls, 1);
        }
        // The real refusal and EAGAIN are logged. EINPROGRESS is not: there the cancel was
        // accepted and its event is yet to come.
        EXPECT_EQ(capture.bodies().find("Failed to terminate pending requests") != std::string::npos,
                  row.refusal_logged)
            << capture.bodies();
    }
}

TEST_F(AsyncFileReader, ADispatchFailureEndsEveryRequestAndTheReaderTakesNoMore) {
    test_support::system_calls_override_t calls;
    g_gate.install(calls);
    test_support::log_capture_t capture;
    char buffer[2] = {};
    const auto reader = posix::MakeAsyncFileReader(fd_, 1);
    reader->ReadAsync(0, 1, buffer, boost::make_shared<journal_task_t>("0"));
    // The waiting request's end lets the held completion through, to be reaped.
    reader->ReadAsync(1, 1, buffer + 1, boost::make_shared<journal_task_t>("1", true));
    // Just one failure, which is enough to stop the reader. The following io_getevents call works
    // again and can collect the read in flight.
    g_gate.fail_getevents(1);
    const std::string failure = "Bad file descriptor\nCan't execute io_getevents";
    // This is the last line expected, so once it is there the whole journal can be compared.
    ASSERT_TRUE(g_journal.wait_for("error 0: " + failure));
    // The in-flight read was reaped before its task heard of the failure.
    EXPECT_EQ(g_journal.lines(), (std::vector<std::string>{"submit 0", "error 1: " + failure, "reaped 0",
                                                           "error 0: " + failure}));
    EXPECT_NE(capture.bodies().find("ERR |Failed to dispatch pending requests\n"), std::string::npos)
        << capture.bodies();
    // After the failure a new request is refused by an exception to the caller, and its task is
    // not called. Were it queued, nothing would be left to serve it.
    const auto late = boost::make_shared<journal_task_t>("late");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { reader->ReadAsync(0, 1, buffer, late); }),
              "Device async reader was terminated");
    EXPECT_EQ(late->calls, 0);
}

// A request that could not be started is reported once, by the exception. Calling the task as well
// would make the caller handle the same failure twice.
TEST_F(AsyncFileReader, RefusalsReachTheCallerAndNeverTheTask) {
    // Cut to 16 bits, 0x10000 is 0, and the kernel refuses a context for zero requests with
    // EINVAL.
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { posix::MakeAsyncFileReader(fd_, 0x10000); }),
              "Invalid argument\nCan't create aio context");

    // The descriptor is not examined on creation, so a bad one is noticed at the first submission.
    const auto reader = posix::MakeAsyncFileReader(-1, 4);
    const auto task = boost::make_shared<journal_task_t>("bad");
    char buffer[1];
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { reader->ReadAsync(0, 1, buffer, task); }),
              "Bad file descriptor\nCan't run io_submit");
    EXPECT_EQ(task->calls, 0);
}

// The file object's task, told the count of bytes.
class counted_task_t : public io::IAsyncTask {
public:
    explicit counted_task_t(std::string name) : name_(std::move(name)) {}
    // The count is journaled too, so the tests can check what the file object reports and not
    // merely that it ended.
    void OnComplete(uint64_t bytes) override {
        g_journal.add("complete " + name_ + " " + std::to_string(bytes));
    }
    void OnError(const std::exception& error) override {
        g_journal.add("error " + name_ + ": " + error.what());
    }

private:
    std::string name_;
};

TEST_F(AsyncFileReader, TheFileObjectsReaderTakesItsMaximumCutTo16Bits) {
    // Writes a one-line options file and loads it into the process-wide options. The stream is
    // closed by its own block before LoadFrom reads the file, so the line has reached it.
    const auto load_maximum = [&](const char* value) {
        const std::string options = folder_.path() + "/options";
        { std::ofstream(options, std::ios::trunc) << "MaxParallelAsyncReadRequestPerFile=" << value << "\n"; }
        CAgentOptions::Instance().LoadFrom(options);
    };
    // 65537 is 0x10001, whose low 16 bits are 1. It is loaded before the file is opened, so that
    // the file's reader is made with it.
    load_maximum("65537");
    test_support::system_calls_override_t calls;
    g_gate.install(calls);
    char buffer[2] = {};
    {
        const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(path_, false, true);
        // Unlike ReadAsync, the buffer comes first here, then the length, then the offset: one
        // byte at offset 3, which is the digit 3.
        file->read_async(buffer, 1, 3, boost::make_shared<counted_task_t>("a"));
        file->read_async(buffer + 1, 1, 4, boost::make_shared<counted_task_t>("b"));
        // A single submission shows that the limit in force is 1; with the uncut 65537 both reads
        // would have gone out.
        EXPECT_EQ(g_journal.lines(), (std::vector<std::string>{"submit 3"}));
        g_gate.release_all();
        ASSERT_TRUE(g_journal.wait_for("complete a 1"));
        ASSERT_TRUE(g_journal.wait_for("complete b 1"));
    }
    // The options belong to the whole process, so without this, files opened by later tests would
    // keep the limit of 1.
    load_maximum("32");
    EXPECT_EQ(std::string(buffer, 2), "34");
}

}  // namespace
