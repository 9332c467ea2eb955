#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/singleton_exc.h"

TEST(ErrnoExc, FirstLineIsTheErrnoText) {
    const std::string enoent = std::strerror(ENOENT);
    const std::string eacces = std::strerror(EACCES);
    struct Case {
        const char* what;
        posix::errno_exc_t e;
        std::string expected;
    } cases[] = {
        {"code alone", posix::errno_exc_t(ENOENT), enoent},
        {"message", posix::errno_exc_t("x", EACCES), eacces + "\nx"},
        {"format", posix::errno_exc_t("POSIX: Failed to open file [%1].", "/tmp/x", ENOENT),
         enoent + "\nPOSIX: Failed to open file [/tmp/x]."},
        {"unused placeholder stays", posix::errno_exc_t("%1 and %2 {}", "a", EIO),
         std::string(std::strerror(EIO)) + "\na and %2 {}"},
        {"two arguments", posix::errno_exc_t("[%2] [%1] %3", "a", "b", EIO),
         std::string(std::strerror(EIO)) + "\n[b] [a] %3"},
        {"three arguments", posix::errno_exc_t("%1:%2:%3", "a", "b", "c", EPERM),
         std::string(std::strerror(EPERM)) + "\na:b:c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string(c.e.what()), c.expected);
    }
    EXPECT_EQ(posix::get_errno_text(ENOENT), enoent);
    EXPECT_EQ(posix::get_errno_text(123456), "Unknown error 123456");  // glibc names the number
}

TEST(ErrnoExc, ConstructorsKeepErrno) {
    errno = EINTR;
    const posix::errno_exc_t e("POSIX: [%1]", "p", ENOENT);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(e.get_error_code(), ENOENT);
}

TEST(ErrnoExc, CodeSurvivesCloneAndRaiseButNotTheByteForm) {
    const posix::errno_exc_t e("Call to eventfd failed.", EMFILE);
    const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
    try {
        copy->raise();
        FAIL() << "raise returned";
    } catch (const posix::errno_exc_t& raised) {
        EXPECT_EQ(raised.get_error_code(), EMFILE);
        EXPECT_EQ(std::string(raised.what()), std::string(e.what()));
    }

    cnt::CBufWriter writer;
    e.serialize(writer);
    CBufReader reader(writer.GetData());
    exc::exc_base_t read;
    read.deserialize(reader);
    EXPECT_EQ(read.plain_text(), e.plain_text());
}

TEST(ErrnoExc, ThrowLastErrnoTakesTheFailedCallsCode) {
    ASSERT_LT(::open("/nonexistent/kavor/file", O_RDONLY), 0);
    try {
        posix::throw_last_errno();
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOENT);
        EXPECT_EQ(std::string(e.what()), std::strerror(ENOENT));
    }
}

TEST(ErrnoExc, ThrowErrnoServesAsTheErrorAction) {
    const std::function<void(int)> action = posix::throw_errno;
    try {
        action(EBADF);
        FAIL() << "the action returned";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), EBADF);
        EXPECT_EQ(std::string(e.what()), std::strerror(EBADF));
    }
}

namespace {
// A class that builds its errno exception late, as the protected initialiser allows.
class late_errno_exc_t : public posix::errno_exc_t {
public:
    late_errno_exc_t() { init("Late message", ENOSPC); }
};
}  // namespace

TEST(ErrnoExc, InitialiserDoesWhatTheMessageConstructorDoes) {
    const late_errno_exc_t late;
    const posix::errno_exc_t direct("Late message", ENOSPC);
    EXPECT_EQ(std::string(late.what()), std::string(direct.what()));
    EXPECT_EQ(late.get_error_code(), ENOSPC);
}

TEST(SingletonExc, RaisedCopiesKeepTheirClass) {
    const util::CSingletonIsNotInitializedExc not_created("Singleton is not created. Type: [T]");
    const util::CSingletonManagerIsNotInitializedExc no_manager("Singleton manager is not initialized");
    EXPECT_EQ(std::string(no_manager.what()), "Singleton manager is not initialized");
    const exc::exc_base_t& base1 = not_created;
    const exc::exc_base_t& base2 = no_manager;
    EXPECT_THROW(base1.raise(), util::CSingletonIsNotInitializedExc);
    EXPECT_THROW(base2.raise(), util::CSingletonManagerIsNotInitializedExc);
    EXPECT_THROW(base1.clone()->raise(), util::CSingletonIsNotInitializedExc);
    EXPECT_THROW(base2.clone()->raise(), util::CSingletonManagerIsNotInitializedExc);
}
