#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/inotify_monitor.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

// Records every event ("<name> <kinds>") and throws for the names it is told to.
class recording_handler_t : public posix::inotify::inotify_event_handler_t {
public:
    explicit recording_handler_t(std::string throw_for = "") : throw_for_(std::move(throw_for)) {}

    void handle_event(const boost::shared_ptr<posix::inotify::CInotifyEvent>& event) override {
        std::string kinds;
        kinds += event->IsCreate() ? " create" : "";
        kinds += event->IsOpen() ? " open" : "";
        kinds += event->IsModify() ? " modify" : "";
        kinds += event->IsClose() ? " close" : "";
        kinds += event->IsDir() ? " dir" : "";
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back("[" + event->GetName() + "]" + kinds);
        }
        told_.notify_all();
        if (!throw_for_.empty() && event->GetName() == throw_for_) {
            throw exc::runtime_exc_t("handler refuses " + throw_for_);
        }
    }
    // The events once `count` have come; what came after 10 s otherwise.
    std::vector<std::string> wait_for(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        told_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::string throw_for_;
    std::mutex mutex_;
    std::condition_variable told_;
    std::vector<std::string> events_;
};

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

class InotifyMonitor : public ::testing::Test {
protected:
    test_support::temp_folder_t folder_{"kavor inotify"};
    posix::inotify::CInotifyMonitor monitor_;
};

TEST_F(InotifyMonitor, CreatedFilesArriveInOrderByNameAndAThrowingHandlerGetsTheNextEvent) {
    monitor_.AddWatch(folder_.path(), IN_CREATE);
    const auto handler = boost::make_shared<recording_handler_t>("b");
    test_support::log_capture_t capture;
    monitor_.Start(handler);
    touch(folder_.path() + "/a");
    touch(folder_.path() + "/b");
    ASSERT_EQ(::mkdir((folder_.path() + "/c d").c_str(), 0700), 0);
    EXPECT_EQ(handler->wait_for(3),
              (std::vector<std::string>{"[a] create", "[b] create", "[c d] create dir"}));
    monitor_.Stop();
    EXPECT_FALSE(monitor_.IsRunning());
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("         | ERR |[InotifyMonitor] Encountered exception during event handling.\n"
                       "         | >>  |handler refuses b\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("         | [InotifyMonitor] Received stop command.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("         | [InotifyMonitor] Working thread stopped.\n"), std::string::npos) << log;
}

TEST_F(InotifyMonitor, AnEventOnTheWatchedFileItselfHasNoName) {
    const std::string file = folder_.path() + "/watched";
    touch(file);
    monitor_.AddWatch(file, IN_MODIFY);
    const auto handler = boost::make_shared<recording_handler_t>();
    monitor_.Start(handler);
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_EQ(handler->wait_for(1), (std::vector<std::string>{"[] modify"}));
}

TEST_F(InotifyMonitor, StartsOnceAtATimeAndMayStartAgainAfterStop) {
    test_support::log_capture_t capture;
    monitor_.Stop();
    EXPECT_EQ(capture.bodies(),
              "         | [InotifyMonitor] Received stop command.\n"
              "         | WARN|[InotifyMonitor] Can't execute stop command: thread is not working.\n");

    monitor_.AddWatch(folder_.path(), IN_CREATE);
    monitor_.Start(boost::make_shared<recording_handler_t>());
    EXPECT_TRUE(monitor_.IsRunning());
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>(
                  [&] { monitor_.Start(boost::make_shared<recording_handler_t>()); }),
              "[InotifyMonitor] Can't start filesystem event monitor: already in work.");
    monitor_.Stop();

    const auto second = boost::make_shared<recording_handler_t>();
    monitor_.Start(second);
    touch(folder_.path() + "/after");
    EXPECT_EQ(second->wait_for(1), (std::vector<std::string>{"[after] create"}));
}

TEST_F(InotifyMonitor, WatchFailuresCarryTheirErrno) {
    const struct {
        const char* name;
        std::function<void()> call;
        int code;
        const char* text;
    } cases[] = {
        {"unknown watch", [&] { monitor_.RemoveWatch(12345); }, EINVAL,
         "[InotifyMonitor] Failed to remove watch from event monitor"},
        {"missing path", [&] { monitor_.AddWatch(folder_.path() + "/missing", IN_CREATE); }, ENOENT,
         "[InotifyMonitor] Failed to add watch to event monitor"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "nothing thrown";
        } catch (const posix::errno_exc_t& e) {
            EXPECT_EQ(e.get_error_code(), row.code);
            EXPECT_EQ(std::string(e.what()), posix::get_errno_text(row.code) + "\n" + row.text);
        }
    }
}

TEST_F(InotifyMonitor, DestroyingARunningMonitorStopsItsThread) {
    test_support::log_capture_t capture;
    {
        posix::inotify::CInotifyMonitor monitor;
        monitor.Start(boost::make_shared<recording_handler_t>());
    }
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("         | WARN|[InotifyMonitor] Thread is still working. Stopping.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("         | [InotifyMonitor] Working thread stopped.\n"), std::string::npos) << log;
}

}  // namespace
