/*
 * Checks the lookup of user names by uid and the text form of a time. The lookups are compared
 * with the system's own user database, and since real and effective user normally coincide, a
 * forked child is used to make them differ. The time checks set the time zone for a scope, because
 * the text is in local time.
 */
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/current_time_text.h"
#include "CommonLib/text/user_name.h"
#include "CommonLib/threads/errno_exc.h"
#include "time_test_support.h"

TEST(UserName, UnknownUidNamesTheUidLookedUp) {
    // The test needs a uid without an entry, and which uids exist depends on the machine.
    if (::getpwuid(12345) != nullptr) {
        GTEST_SKIP() << "uid 12345 has an entry on this machine";
    }
    try {
        util::get_user_name_of_uid(12345);
        FAIL() << "a uid without an entry gave a name";
    } catch (const posix::errno_exc_t& e) {
        // The errno line comes first and the line naming the uid second. ASSERT guards the two
        // accesses by index.
        ASSERT_EQ(e.lines().size(), 2u);
        EXPECT_EQ(e.lines()[1].text, "Unable to call getpwuid for uid [12345]");
        EXPECT_NE(e.lines()[0].text, "Success");  // the errno line never claims success
    }
}

TEST(UserName, EffectiveAndRealUsersAreLookedUpApart) {
    EXPECT_EQ(util::get_real_user_name(), util::get_user_name_of_uid(::getuid()));
    EXPECT_EQ(util::get_effective_user_name(), util::get_user_name_of_uid(::geteuid()));
    // Only a privileged process can switch its effective user to a foreign uid, and both names
    // must exist for the expected answer.
    if (::geteuid() != 0 || ::getpwuid(65534) == nullptr || ::getpwuid(0) == nullptr) {
        GTEST_SKIP() << "needs root and an entry for uid 65534";
    }
    // getpwuid may reuse static storage, so the name is copied before the next call can overwrite
    // it.
    const std::string nobody = ::getpwuid(65534)->pw_name;
    const std::string root = ::getpwuid(0)->pw_name;

    // A child switches its effective user only, so this process keeps its own.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string answer;
        // The real uid stays 0, so the two lookups must give different names. If the switch fails,
        // the answer stays empty and the comparison in the parent fails.
        if (::seteuid(65534) == 0) {
            try {
                answer = util::get_effective_user_name() + "|" + util::get_real_user_name() + "|" +
                         util::get_user_name(true) + "|" + util::get_user_name(false);
            } catch (const std::exception& e) {
                answer = e.what();
            }
        }
        // The child reports through the pipe and leaves by _exit, so it neither returns into the
        // test runner nor runs the exit handlers inherited from the parent.
        const ssize_t written = ::write(pipe_fds[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[256];
    // read returns 0 only when no write end is open any more, which is why the parent closes its
    // own copy before this loop.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(answer, nobody + "|" + root + "|" + nobody + "|" + root);
}

TEST(CurrentTimeText, DayFirstWithZeroFilledFields) {
    test_support::scoped_time_zone_t zone("UTC");
    EXPECT_EQ(util::get_time_text(1735689601), "01.01.2025 00:00:01");
    EXPECT_EQ(util::get_time_text(1709622489), "05.03.2024 07:08:09");
    {
        // Berlin is an hour ahead of UTC in January, so the hour is 01. When the block ends the
        // inner object puts UTC back, which the checks below need.
        test_support::scoped_time_zone_t berlin("Europe/Berlin");
        EXPECT_EQ(util::get_time_text(1735689601), "01.01.2025 01:00:01");
    }
    // The last second the C library can break down has tm_year INT_MAX: its full year used to
    // overflow an int.
    EXPECT_EQ(util::get_time_text(67768036191676799), "31.12.2147485547 23:59:59");
    // A time the C library cannot break down.
    EXPECT_EQ(util::get_time_text(static_cast<time_t>(1) << 62), "TIME ---");
    const std::string now = util::get_current_time_text();
    // Ten characters of date, a blank and eight of time make 19. It is an ASSERT because the lines
    // below index into the text.
    ASSERT_EQ(now.size(), 19u) << now;
    EXPECT_EQ(now[2], '.');
    EXPECT_EQ(now[5], '.');
    EXPECT_EQ(now[10], ' ');
    EXPECT_EQ(now[13], ':');
}
