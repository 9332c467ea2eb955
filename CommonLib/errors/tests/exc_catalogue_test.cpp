/*
 * Checks the exception classes of the errors library one at a time, from their texts to how they
 * behave when copied and thrown again. The usual path is to build an exception, clone it through
 * exc_base_t, then compare the dynamic type of the copy with what its raise throws, because the
 * two can differ. The file lock tests need a second process: temp_file_t must create the file
 * first, then lock_holder_t forks a child that keeps it locked while the exception is built. Tests
 * that set errno do so just before construction, to show that building the exception leaves it
 * unchanged.
 */
#include <cerrno>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/errors/already_exists_exc.h"
#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/remote_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/socket_timeout_exc.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

// A file in a fresh temporary folder, removed with it.
class temp_file_t {
public:
    // The file has to exist before a lock_holder_t is built on it, because the child opens it
    // without O_CREAT. The blank and the brackets in the name show that such characters reach the
    // exception text unchanged.
    temp_file_t() : path_((dir_ / "locked [file].pid").string()) { std::ofstream(path_) << "1\n"; }
    const std::string& path() const { return path_; }

private:
    test_support::temp_folder_t folder_{"kavor_exc"};
    // Members are initialised in the order of declaration, so folder_ must stay above dir_, and
    // dir_ above path_, which the constructor builds from it.
    const boost::filesystem::path dir_{folder_.path()};
    std::string path_;
};

// A forked child that holds an exclusive flock on a file until it is destroyed.
class lock_holder_t {
public:
    // Returns only once the child has reported over the ready pipe, so the lock is already held
    // when the caller goes on. The second pipe, release_, carries no data: closing its write end
    // is the signal to let go.
    explicit lock_holder_t(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // If fork fails, pid_ is -1 and the parent branch runs; with no writer left on the ready
        // pipe the read below returns 0 and the constructor throws.
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls in the child of a possibly threaded process. The
            // child's copy of the write end must go, or the read below would never see EOF.
            ::close(ready[0]);
            ::close(release_[1]);
            // The child opens the file itself, after the fork. An flock belongs to the open file
            // description, so the parent shares no part of this lock.
            const int fd = ::open(path.c_str(), O_RDWR);
            // The conditional binds last, so ok is 1 only when both the open and the flock
            // succeeded. LOCK_EX without LOCK_NB waits for any other holder.
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            char byte = 0;
            (void)!::read(release_[0], &byte, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char ok = 0;
        // Closing the parent's copy of the write end beforehand lets this read end with 0 bytes,
        // instead of blocking, if the child dies before it reports.
        const bool locked = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        if (!locked) {
            throw std::runtime_error("the child could not lock the file");
        }
    }
    // Closing the write end gives the child EOF, it exits, and the kernel drops the lock along
    // with its descriptor. Waiting for it means the lock is gone and no zombie is left once the
    // destructor returns.
    ~lock_holder_t() {
        ::close(release_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
};

// The command line of this process, its arguments joined by blanks (a forked child has the same).
std::string OwnCommandLine() {
    // Linux separates the arguments with NUL bytes and ends the last one with NUL too, so the file
    // is read as binary up to its end.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The closing NUL goes first, or it would become a trailing blank: "a\0b\0" turns into "a b",
    // not "a b ".
    if (!all.empty() && all.back() == '\0') {
        all.pop_back();
    }
    for (char& c : all) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return all;
}

}  // namespace

TEST(FileLockedExc, UnlockedFileGivesTheSentenceAlone) {
    temp_file_t file;
    const exc::file_locked_exc_t e(file.path());
    EXPECT_EQ(std::string(e.what()), "File [" + file.path() + "] is locked.");
    EXPECT_EQ(e.lines().size(), 1u);
    EXPECT_EQ(e.path(), file.path());

    // A path that cannot be opened is no error for the constructor: the text is the same sentence
    // as for an unlocked file.
    const exc::file_locked_exc_t missing("/nonexistent/kavor.pid");
    EXPECT_EQ(std::string(missing.what()), "File [/nonexistent/kavor.pid] is locked.");
}

TEST(FileLockedExc, NamesTheProcessHoldingTheLock) {
    temp_file_t file;
    // Must be built before the exception, which looks for the lock holders while it is
    // constructed, and stay alive until then.
    lock_holder_t holder(file.path());
    const exc::file_locked_exc_t e(file.path());
    EXPECT_EQ(std::string(e.what()), "File [" + file.path() +
                                         "] is locked.\nLocked by processes:\n  [PID = " +
                                         std::to_string(holder.pid()) + ": " + OwnCommandLine() + "]\n");
    EXPECT_EQ(e.lines().size(), 1u);  // one line spanning several physical lines
}

TEST(FileLockedExc, CloneKeepsTheClassButRaiseIsTheBase) {
    temp_file_t file;
    const exc::file_locked_exc_t e(file.path());
    const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
    // The dynamic_cast looks at the real class of the copy; a copy cut down to the base would give
    // null here.
    const auto* locked = dynamic_cast<const exc::file_locked_exc_t*>(copy.get());
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->path(), file.path());
    // The derived handler has to come first, since the base handler would also accept a
    // file_locked_exc_t and hide the difference.
    try {
        copy->raise();
    } catch (const exc::file_locked_exc_t&) {
        FAIL() << "raise keeps the class";
    } catch (const exc::exc_base_t& raised) {
        EXPECT_EQ(std::string(raised.what()), std::string(e.what()));
    }
}

TEST(KavorInternalError, LogsItselfOnceWithItsStackWhenBuilt) {
    // Installed before the exception is built, because the constructor itself writes the log
    // record.
    test_support::log_capture_t capture;
    errno = ENOSPC;
    const exc::CKavorInternalError e("Unexpected item type 7");
    EXPECT_EQ(errno, ENOSPC);
    // Taken before cloning, so the text checked below comes from the constructor alone.
    const std::string built = capture.bodies();
    EXPECT_EQ(capture.receiver()->records(), 1u) << built;
    // With start position 0, rfind can only match at the very beginning, so this is a "starts
    // with" test. The stack frames that follow differ between builds, so only the head and the
    // last line are compared.
    EXPECT_EQ(built.rfind("         | ERR |Unexpected item type 7\n"
                          "         | >>  |--tr:[KavorInternalError]\n"
                          "         | >>  |--tr:Stack:\n",
                          0),
              0u)
        << built;
    const std::string thread_line = "         | >>  |An exception was thrown from thread [" +
                                    std::to_string(util::get_current_thread_id()) + "].\n";
    // Guards the subtraction below, which would wrap around for a shorter log text because the
    // sizes are unsigned.
    ASSERT_GE(built.size(), thread_line.size());
    EXPECT_EQ(built.substr(built.size() - thread_line.size()), thread_line);

    ASSERT_GE(e.lines().size(), 4u);  // message, marker, "Stack:", at least one frame
    EXPECT_EQ(e.lines()[1].text, "[KavorInternalError]");
    EXPECT_TRUE(e.lines()[1].is_trace);
    EXPECT_EQ(e.lines()[2].text, "Stack:");

    const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
    EXPECT_NE(dynamic_cast<exc::CKavorInternalError*>(copy.get()), nullptr);
    // Unlike file_locked_exc_t, this class is kept by raise as well as by clone.
    EXPECT_THROW(copy->raise(), exc::CKavorInternalError);
    EXPECT_EQ(capture.receiver()->records(), 1u);  // neither the clone nor the raised copy logged
}

TEST(NotImplExc, OneOrTwoPlaceholderTexts) {
    EXPECT_EQ(std::string(exc::CNotImplExc("C", "M").what()), "Method C::M is not implemented.");
    EXPECT_EQ(std::string(exc::CNotImplExc("Deserialize").what()), "Method Deserialize is not implemented.");
    // The temporary is destroyed at the end of this statement, so the text read afterwards must
    // belong to the copy.
    const boost::shared_ptr<exc::exc_base_t> copy = exc::CNotImplExc("M").clone();
    EXPECT_EQ(dynamic_cast<exc::CNotImplExc*>(copy.get()), nullptr);  // copied as the base
    EXPECT_EQ(std::string(copy->what()), "Method M is not implemented.");
}

TEST(TimeIsOutExc, CaughtByClassThroughAnyNumberOfLayers) {
    try {
        try {
            try {
                throw exc::CTimeIsOutExc("Waiting for child process timed out");
            } catch (const std::exception& e) {
                // The exception is passed as std::exception, yet the outer handler still catches
                // it as CTimeIsOutExc, so rethrow_with_trace has to find and keep the real class.
                // Trace lines are appended, innermost layer first.
                exc::rethrow_with_trace("Failed to wait for agent.", e);
            }
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to stop agent %1.", std::string("zfs"), e);
        }
    } catch (const exc::CTimeIsOutExc& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Waiting for child process timed out\n--tr:Failed to wait for agent.\n--tr:Failed to stop "
                  "agent zfs.");
        const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
        EXPECT_THROW(copy->raise(), exc::CTimeIsOutExc);
        // This is the passing path. The FAIL below is reached only if nothing was thrown out of
        // the inner blocks; an exception of a different class would leave the test body uncaught.
        return;
    }
    FAIL() << "not caught by class";
}

TEST(AlreadyExistsExc, TextAndPath) {
    errno = EPERM;
    const exc::CAlreadyExistsExc e("pool/share1");
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(std::string(e.what()), "File already exists: [pool/share1]");
    const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
    const auto* exists = dynamic_cast<const exc::CAlreadyExistsExc*>(copy.get());
    ASSERT_NE(exists, nullptr);
    // The accessor gives the bare path, without the brackets that the text puts around it.
    EXPECT_EQ(exists->path(), "pool/share1");
}

TEST(RemoteExc, CodeSurvivesCloningButNotTheByteForm) {
    const exc::CRemoteExc e("Remote failure", 5);
    EXPECT_EQ(exc::CRemoteExc("x").get_code(), 0);
    const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
    const auto* remote = dynamic_cast<const exc::CRemoteExc*>(copy.get());
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->get_code(), 5);
    // A CRemoteExc would also satisfy an expectation of exc_base_t, so the inner handler filters
    // it out first; only the base class may reach the outer check.
    EXPECT_THROW(
        {
            try {
                copy->raise();
            } catch (const exc::CRemoteExc&) {
                FAIL() << "raise is the base's";
            }
        },
        exc::exc_base_t);

    cnt::CBufWriter writer;
    e.serialize(writer);
    CBufReader reader(writer.GetData());
    // Reading starts from an empty base object, so the text compared below can only come from the
    // bytes.
    exc::exc_base_t read;
    read.deserialize(reader);
    EXPECT_EQ(std::string(read.what()), "Remote failure");
}

TEST(SocketTimeoutExc, FormattedAtTheThrowSiteAndKeepsItsClass) {
    errno = EAGAIN;
    const exc::socket_timeout_exc_t e("Socket recv operation timed out (%1 sec).", 30);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(std::string(e.what()), "Socket recv operation timed out (30 sec).");
    // The 30 only fills the %1 placeholder; it does not become the error code.
    EXPECT_EQ(e.get_code(), 0);
    const boost::shared_ptr<exc::exc_base_t> copy = e.clone();
    EXPECT_THROW(copy->raise(), exc::socket_timeout_exc_t);
    try {
        // A throw copies its operand by static type, so the handler below matches only if
        // add_event returns the derived class and not a reference to the base.
        throw exc::socket_timeout_exc_t("t").add_event(1);
    } catch (const exc::socket_timeout_exc_t& thrown) {
        EXPECT_EQ(thrown.trace_info().events().size(), 1u);
    }
}

TEST(CloseTCPConnection, PlainStandardExceptionWithItsFixedText) {
    const exc::CCloseTCPConnection e;
    EXPECT_STREQ(e.what(), "TCP stream was closed");
    // Looks at the object through std::exception, as a general handler would, and finds no
    // exc_base_t behind it.
    EXPECT_EQ(dynamic_cast<const exc::exc_base_t*>(static_cast<const std::exception*>(&e)), nullptr)
        << "no context lines can be added to it";
}
