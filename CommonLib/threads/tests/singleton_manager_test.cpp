/*
 * Drives the process-wide singleton manager through its cycle of Initialize, Get and Dispose, and
 * checks the exact error text when a call comes out of turn. The small types below are the managed
 * singletons, each built to expose one behaviour: a fresh value, a throwing constructor, a nested
 * lookup or a slow destructor. The manager's state is static and so shared by the tests, which is
 * why the fixture disposes it after each one.
 */
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/singleton_manager.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;
using util::CSingletonManager;

struct plain_t {
    int value = 5;
};

// Throws on every construction, so a different error from Get shows that the constructor was not
// run again.
struct failing_t {
    failing_t() { throw std::runtime_error("constructor failed"); }
};

// A managed singleton that asks the manager for another one while being created.
struct nesting_t {
    nesting_t() : inner(CSingletonManager::Get<plain_t>()) {}
    boost::shared_ptr<plain_t> inner;
};

// Blocks inside its destructor until released, so that a test can look up during Dispose.
struct slow_to_die_t {
    // Static because the manager creates the object without arguments. Both must point to live
    // objects before an instance is destroyed, as the destructor dereferences them.
    static std::promise<void>* entered;
    static std::shared_future<void>* release;
    ~slow_to_die_t() {
        entered->set_value();
        release->wait();
    }
};
std::promise<void>* slow_to_die_t::entered = nullptr;
std::shared_future<void>* slow_to_die_t::release = nullptr;

std::string name_of(const std::type_info& type) {
    return CSingletonManager::TypeName(type);
}

// Each case starts and ends with the manager not initialised.
class SingletonManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        try {
            // Dispose throws when the manager is not initialised, which is the normal state after
            // tests that dispose it themselves.
            CSingletonManager::Dispose();
        } catch (const std::exception&) {
            // Already disposed by the test.
        }
    }
};

TEST_F(SingletonManagerTest, GetBeforeInitializeFails) {
    EXPECT_EQ(what_of<util::CSingletonManagerIsNotInitializedExc>([] { CSingletonManager::Get<plain_t>(); }),
              "Singleton manager is not initialized\n--tr:Failed to get singleton. Type: [" +
                  name_of(typeid(plain_t)) + "]");
}

TEST_F(SingletonManagerTest, SameInstanceUntilDisposedThenANewOne) {
    CSingletonManager::Initialize();
    const boost::shared_ptr<plain_t> first = CSingletonManager::Get<plain_t>();
    first->value = 9;
    EXPECT_EQ(CSingletonManager::Get<plain_t>(), first);

    CSingletonManager::Dispose();
    CSingletonManager::Initialize();
    const boost::shared_ptr<plain_t> second = CSingletonManager::Get<plain_t>();
    // first is still held here, so its address cannot be reused and unequal pointers do mean a new
    // object. The value 5 instead of 9 confirms it.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->value, 5);
}

TEST_F(SingletonManagerTest, DisposeDestroysInstancesNobodyElseHolds) {
    CSingletonManager::Initialize();
    // The shared pointer that Get returns dies with this statement, leaving only the manager's
    // reference to keep the object alive.
    boost::weak_ptr<plain_t> watched = CSingletonManager::Get<plain_t>();
    ASSERT_FALSE(watched.expired());
    CSingletonManager::Dispose();
    EXPECT_TRUE(watched.expired());
}

TEST_F(SingletonManagerTest, InitializeAndDisposeTwiceFail) {
    CSingletonManager::Initialize();
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CSingletonManager::Initialize(); }),
              "Singleton manager is already initialized");
    // Succeeds because the refused second Initialize left the manager initialised.
    CSingletonManager::Dispose();
    EXPECT_EQ(what_of<util::CSingletonManagerIsNotInitializedExc>([] { CSingletonManager::Dispose(); }),
              "Singleton manager is not initialized\n--tr:Failed to dispose singleton manager");
}

TEST_F(SingletonManagerTest, FailedCreationIsRememberedUntilDispose) {
    CSingletonManager::Initialize();
    const std::string trace = "\n--tr:Failed to get singleton. Type: [" + name_of(typeid(failing_t)) + "]";
    EXPECT_EQ(what_of([] { CSingletonManager::Get<failing_t>(); }), "constructor failed" + trace);
    // The second Get reports the remembered failure with another exception type. Only a new
    // Dispose and Initialize cycle lets the constructor run, and throw, again.
    EXPECT_EQ(what_of<util::CSingletonIsNotInitializedExc>([] { CSingletonManager::Get<failing_t>(); }),
              "Singleton is not created. Type: [" + name_of(typeid(failing_t)) + "]" + trace);
    CSingletonManager::Dispose();
    CSingletonManager::Initialize();
    EXPECT_EQ(what_of([] { CSingletonManager::Get<failing_t>(); }), "constructor failed" + trace);
}

TEST_F(SingletonManagerTest, ConstructorMayGetAnotherSingleton) {
    CSingletonManager::Initialize();
    // The constructor calls Get while this Get is still in progress, so creating one singleton
    // must not block the lookup of another.
    const boost::shared_ptr<nesting_t> outer = CSingletonManager::Get<nesting_t>();
    EXPECT_EQ(outer->inner, CSingletonManager::Get<plain_t>());
}

TEST_F(SingletonManagerTest, GetDuringDisposeFailsAtOnce) {
    std::promise<void> entered;
    std::promise<void> release_promise;
    std::shared_future<void> release = release_promise.get_future().share();
    slow_to_die_t::entered = &entered;
    slow_to_die_t::release = &release;

    CSingletonManager::Initialize();
    CSingletonManager::Get<slow_to_die_t>();
    auto disposing = std::async(std::launch::async, [] { CSingletonManager::Dispose(); });
    // Waits until Dispose is inside the destructor; without this the lookup could run before
    // Dispose had begun and succeed.
    entered.get_future().wait();
    EXPECT_EQ(what_of<util::CSingletonManagerIsNotInitializedExc>([] { CSingletonManager::Get<plain_t>(); }),
              "Singleton manager is locked for initializion\n--tr:Failed to get singleton. Type: [" +
                  name_of(typeid(plain_t)) + "]");
    // Comes after the check, since the destructor, and with it Dispose, stays blocked until then.
    // The get that follows waits for the thread while the promises still exist and rethrows
    // anything Dispose threw.
    release_promise.set_value();
    disposing.get();
}

TEST_F(SingletonManagerTest, HolderInitialisesForItsScope) {
    {
        util::CSingletonManagerHolder holder;
        EXPECT_EQ(CSingletonManager::Get<plain_t>()->value, 5);
        // The second holder's constructor throws, so its destructor never runs and the outer
        // holder's initialisation stays in place.
        EXPECT_EQ(what_of([] { util::CSingletonManagerHolder second; }),
                  "Singleton manager is already initialized\n--tr:Failed to init singleton manager");
    }
    EXPECT_EQ(what_of<util::CSingletonManagerIsNotInitializedExc>([] {
                  // The first 36 characters are exactly the expected message; the cut drops the
                  // trace that Get appends.
                  CSingletonManager::Get<plain_t>();
              }).substr(0, 36),
              "Singleton manager is not initialized");
}

}  // namespace
