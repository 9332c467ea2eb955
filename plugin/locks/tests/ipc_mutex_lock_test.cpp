/*
 * Exercises the named lock on real directories, lock files and processes. The first tests check
 * what construction creates, which modes it sets and what it refuses; the later ones check
 * exclusion and release. Record locks never conflict within one process, so forked children probe
 * the lock from outside, while a second lock object or a thread tests the gate inside the process.
 * Refusals are compared as whole texts: the error first, then the trace line added by the
 * constructor or by Lock.
 */
#include "plugin/locks/ipc_mutex_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "plugin/locks/tests/lock_holder_child.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::CIPCMutexLock;
using test_support::mode_of;

// A wait of one second, no random part.
const plug_common::lock_wait_t kOneSecond{std::chrono::seconds(1), std::chrono::seconds(0)};

// The process umask, read without changing it for longer than the call.
mode_t current_umask() {
    // umask() has no form that only reads: setting 0 returns the old mask, and the second call
    // puts it back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Sets the umask for a test and puts the old one back.
class scoped_umask_t {
public:
    explicit scoped_umask_t(mode_t mask) : previous_(::umask(mask)) {}
    // Runs also when a failed ASSERT leaves the test body early, so a restrictive mask cannot leak
    // into the next test.
    ~scoped_umask_t() { ::umask(previous_); }
    scoped_umask_t(const scoped_umask_t&) = delete;
    scoped_umask_t& operator=(const scoped_umask_t&) = delete;

private:
    mode_t previous_;
};

// GoogleTest builds a new fixture for each test, so each starts with its own folder. Locks are
// locals of the test bodies and therefore go before folder_ does.
class IPCMutexLockTest : public ::testing::Test {
protected:
    IPCMutexLockTest() : folder_("kavor ipc lock") {}
    std::string at(const std::string& name) const { return folder_.path() + "/" + name; }
    // The file name is fixed, so two calls with the same location give two objects on one lock
    // file. Access is granted to all here; tests of private locations construct the lock directly.
    boost::shared_ptr<CIPCMutexLock> make_lock(const std::string& location) const {
        return boost::make_shared<CIPCMutexLock>(location, "LCK.kavor_config", true);
    }

private:
    test_support::temp_folder_t folder_;
};

TEST_F(IPCMutexLockTest, MakesASharedDirectoryAndLockFileOpenToAllWithoutTouchingTheUmask) {
    const scoped_umask_t restrictive(077);
    const std::string location = at("a/b/kavor_plugin_locks");
    const auto lock = make_lock(location);
    EXPECT_EQ(lock->GetPath(), location + "/LCK.kavor_config");
    EXPECT_FALSE(lock->IsLocked());
    // The mask 077 would cut these to 0700 and 0600 at creation, so the full modes show that they
    // were set explicitly afterwards.
    EXPECT_EQ(mode_of(location), 01777u);
    EXPECT_EQ(mode_of(lock->GetPath()), 0666u);
    EXPECT_EQ(mode_of(at("a/b")), 0700u);  // parents as the umask gives them
    EXPECT_EQ(current_umask(), 077u);

    // A private location and its lock file keep what the umask gives.
    const CIPCMutexLock private_lock(at("private"), "LCK.x", false);
    // Without granted access the mask applies: 0777 less 077 is 0700 for the directory, and 0666
    // less 077 is 0600 for the file.
    EXPECT_EQ(mode_of(at("private")), 0700u);
    EXPECT_EQ(mode_of(at("private/LCK.x")), 0600u);
}

TEST_F(IPCMutexLockTest, SetsAnOwnSharedDirectoryToStickyAndOpen) {
    ASSERT_EQ(::mkdir(at("locks").c_str(), 0755), 0);
    // The returned pointer is dropped at once, so the lock object is already gone when the mode is
    // read; the directory keeps its new mode.
    make_lock(at("locks"));
    EXPECT_EQ(mode_of(at("locks")), 01777u);
}

TEST_F(IPCMutexLockTest, RefusesALinkAtTheSharedDirectorysPlaceAndLeavesItsTargetAlone) {
    ASSERT_EQ(::mkdir(at("target").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(at("target").c_str(), at("locks").c_str()), 0);
    EXPECT_EQ(test_support::what_of([&] { make_lock(at("locks")); }),
              "The lock directory [" + at("locks") + "] is a symbolic link.\n--tr:Unable to create mutex " +
                  "[LCK.kavor_config] in location [" + at("locks") + "]");
    EXPECT_EQ(mode_of(at("target")), 0700u);
    EXPECT_EQ(mode_of(at("target/LCK.kavor_config")), 0xffffffffu);  // nothing made there
}

TEST_F(IPCMutexLockTest, RefusesALinkAtTheLockFilesPlaceAndLeavesItsTargetAlone) {
    // mkdir applies the umask too: under 022 this starts as 01755, and the lock's constructor then
    // sets 01777.
    ASSERT_EQ(::mkdir(at("locks").c_str(), 01777), 0);
    test_support::write_file(at("victim"), "secret");
    ASSERT_EQ(::chmod(at("victim").c_str(), 0600), 0);
    // The directory itself is acceptable here, so only the open that does not follow links stands
    // between the lock and the victim file. It fails with ELOOP, whose system text begins the
    // expected message.
    ASSERT_EQ(::symlink(at("victim").c_str(), at("locks/LCK.kavor_config").c_str()), 0);
    EXPECT_EQ(test_support::what_of([&] { make_lock(at("locks")); }),
              "Too many levels of symbolic links\nPOSIX: Failed to create or open file [" + at("locks") +
                  "/LCK.kavor_config].\n--tr:Unable to create mutex [LCK.kavor_config] in location [" +
                  at("locks") + "]");
    EXPECT_EQ(mode_of(at("victim")), 0600u);
    EXPECT_EQ(test_support::read_file(at("victim")), "secret");
}

TEST_F(IPCMutexLockTest, RefusesLocationsThatAreNoUsableDirectory) {
    test_support::write_file(at("file"), "");
    EXPECT_EQ(test_support::what_of([&] { make_lock(at("file")); }),
              "The lock directory [" + at("file") + "] is not a directory.\n--tr:Unable to create mutex " +
                  "[LCK.kavor_config] in location [" + at("file") + "]");
    // Below a regular file nothing can be made: the failure names the name and the location.
    const std::string below = at("file/locks");
    EXPECT_EQ(test_support::what_of([&] { CIPCMutexLock(below, "LCK.x", false); }),
              "Not a directory\nFailed to get file system object info: '" + below +
                  "/'\n--tr:Unable to create mutex [LCK.x] in location [" + below + "]");
    // Joined to the location, this name would lead out of the lock directory and put the file
    // beside it, which is why a name holding a slash is refused.
    EXPECT_EQ(test_support::what_of([&] { CIPCMutexLock(at("locks"), "../LCK.x", true); }),
              "Invalid lock name [../LCK.x].\n--tr:Unable to create mutex [../LCK.x] in location [" +
                  at("locks") + "]");
}

TEST_F(IPCMutexLockTest, RefusesASharedDirectoryOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a directory to another user";
    }
    ASSERT_EQ(::mkdir(at("locks").c_str(), 01777), 0);
    // The test runs as root here, so both accepted owners, root and this process's user, are user
    // 0, and 65534 matches neither.
    ASSERT_EQ(::chown(at("locks").c_str(), 65534, 65534), 0);
    EXPECT_EQ(
        test_support::what_of([&] { make_lock(at("locks")); }),
        "The lock directory [" + at("locks") +
            "] belongs to the user 65534, neither root nor this process's user.\n--tr:Unable to create mutex "
            "[LCK.kavor_config] in location [" +
            at("locks") + "]");
}

TEST_F(IPCMutexLockTest, UsesALockFileAnotherUserMadeInTheSharedDirectoryAsItIs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a lock file to another user";
    }
    ASSERT_EQ(::mkdir(at("locks").c_str(), 01777), 0);
    test_support::write_file(at("locks/LCK.kavor_config"), "");
    // 0664 differs from the 0666 that a shared lock file of our own would get, so a change of mode
    // would show up in the last check.
    ASSERT_EQ(::chmod(at("locks/LCK.kavor_config").c_str(), 0664), 0);
    ASSERT_EQ(::chown(at("locks/LCK.kavor_config").c_str(), 65534, 65534), 0);
    const auto lock = make_lock(at("locks"));
    lock->Lock();
    EXPECT_TRUE(lock->IsLocked());
    EXPECT_FALSE(test_support::child_can_lock(lock->GetPath()));
    EXPECT_EQ(mode_of(lock->GetPath()), 0664u);  // not ours to change
}

TEST_F(IPCMutexLockTest, AnotherProcessWaitsUntilTheLockIsReleasedAndTheFileStays) {
    auto lock = make_lock(at("locks"));
    lock->Lock();
    EXPECT_TRUE(lock->IsLocked());
    EXPECT_FALSE(test_support::child_can_lock(lock->GetPath()));
    // GetPath returns a reference into the lock object, so the path is copied before reset()
    // destroys it.
    const std::string path = lock->GetPath();
    lock.reset();
    EXPECT_TRUE(test_support::child_can_lock(path));
    EXPECT_EQ(mode_of(path), 0666u);
}

TEST_F(IPCMutexLockTest, AShortWaitForALockAnotherProcessKeepsFailsAndTheWaiterGetsItOnceTheHolderIsKilled) {
    const auto lock = make_lock(at("locks"));
    // The child opens the file without creating it, so the lock object has to be constructed
    // first.
    test_support::lock_holder_child_t holder(lock->GetPath());
    EXPECT_EQ(test_support::what_of([&] { lock->Lock(kOneSecond); }),
              "Timed out waiting for the lock.\n--tr:Unable to lock mutex [" + lock->GetPath() + "]");
    EXPECT_FALSE(lock->IsLocked());

    // From here until join() only the waiter uses the lock object, as one object serves one thread
    // at a time. It does not matter whether the thread starts waiting before or after the kill.
    std::thread waiter([&] { lock->Lock(); });  // the default wait, 600 s at least
    holder.kill();
    waiter.join();
    EXPECT_TRUE(lock->IsLocked());
}

TEST_F(IPCMutexLockTest, TwoLockObjectsOfOneProcessExcludeEachOther) {
    auto first = make_lock(at("locks"));
    const auto second = make_lock(at("locks"));
    first->Lock();
    // The kernel would grant this process the same record lock again, so the timeout here comes
    // from the gate that the objects share.
    EXPECT_EQ(test_support::what_of([&] { second->Lock(kOneSecond); }),
              "Timed out waiting for the lock.\n--tr:Unable to lock mutex [" + second->GetPath() + "]");
    EXPECT_FALSE(second->IsLocked());

    // A waiter in another thread gets it once the holder lets go.
    std::thread waiter([&] { second->Lock(); });
    // Destroying the first object must free the gate but keep the shared file open. Were the file
    // closed here, the second object's record lock could vanish and the child below would get in.
    first.reset();
    waiter.join();
    EXPECT_TRUE(second->IsLocked());
    EXPECT_FALSE(test_support::child_can_lock(second->GetPath()));
}

TEST_F(IPCMutexLockTest, LockObjectsThatComeAndGoKeepAHeldLock) {
    const auto holder = make_lock(at("locks"));
    holder->Lock();
    // Each of these opens the lock file (or would); closing a descriptor of the file would drop
    // the process's record lock.
    make_lock(at("locks"));
    // The trailing slash gives a different path text but the same device and inode, so this object
    // must still join the open file.
    make_lock(at("locks") + "/");
    CIPCMutexLock(at("locks"), "LCK.kavor_config", false);
    EXPECT_FALSE(test_support::child_can_lock(holder->GetPath()));
    EXPECT_TRUE(holder->IsLocked());

    holder->Lock();  // held already: returns at once and keeps it
    EXPECT_TRUE(holder->IsLocked());
}

}  // namespace
