// The readiness message to a service manager, over a real notification socket.
#include <poll.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/service_notify.h"
#include "tests/support/what_of.h"

namespace {

// NOTIFY_SOCKET as a test sets it, restored afterwards.
class notify_socket_variable_t {
public:
    explicit notify_socket_variable_t(const char* value) {
        if (const char* before = ::getenv("NOTIFY_SOCKET")) {
            before_ = before;
            had_ = true;
        }
        if (value != nullptr) {
            ::setenv("NOTIFY_SOCKET", value, 1);
        } else {
            ::unsetenv("NOTIFY_SOCKET");
        }
    }
    ~notify_socket_variable_t() {
        if (had_) {
            ::setenv("NOTIFY_SOCKET", before_.c_str(), 1);
        } else {
            ::unsetenv("NOTIFY_SOCKET");
        }
    }

private:
    std::string before_;
    bool had_ = false;
};

TEST(ServiceNotify, TheReadyLineReachesTheSocketThatNotifySocketNames) {
    posix::notification_socket_t socket("kavor-notify-test");
    EXPECT_EQ(socket.name().rfind("@kavor-notify-test/", 0), 0u) << socket.name();
    EXPECT_FALSE(socket.received("READY=1"));
    const notify_socket_variable_t variable(socket.name().c_str());
    EXPECT_TRUE(posix::notify_service_manager("STATUS=starting"));
    EXPECT_TRUE(posix::notify_service_manager("STATUS=serving\nREADY=1"));
    pollfd ready{socket.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    EXPECT_TRUE(socket.received("READY=1"));
    // Read whole: nothing is left for the next look.
    EXPECT_FALSE(socket.received("READY=1"));
}

// Processes of other PID namespaces (containers, sandboxes) share the abstract namespace and may
// have the same pid: sockets of one prefix and pid are apart, and each hears only its own.
TEST(ServiceNotify, SocketsOfOnePrefixAndPidAreApart) {
    posix::notification_socket_t first("kavor-notify-test");
    posix::notification_socket_t second("kavor-notify-test");
    EXPECT_NE(first.name(), second.name());
    {
        const notify_socket_variable_t variable(second.name().c_str());
        EXPECT_TRUE(posix::notify_service_manager("READY=1"));
    }
    pollfd ready{second.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    EXPECT_TRUE(second.received("READY=1"));
    EXPECT_FALSE(first.received("READY=1"));
}

TEST(ServiceNotify, WithoutAManagerNothingIsSentAndAGoneOneIsAFailure) {
    {
        const notify_socket_variable_t unset(nullptr);
        EXPECT_FALSE(posix::notify_service_manager("READY=1"));
    }
    {
        const notify_socket_variable_t empty("");
        EXPECT_FALSE(posix::notify_service_manager("READY=1"));
    }
    // A manager that has gone: the send fails, and says where it went.
    const notify_socket_variable_t gone("@kavor-notify-test/nobody-listens");
    const std::string what =
        test_support::what_of<posix::errno_exc_t>([] { posix::notify_service_manager("READY=1"); });
    EXPECT_NE(what.find("Failed to notify the service manager at [@kavor-notify-test/nobody-listens]."),
              std::string::npos)
        << what;
}

}  // namespace
