// The test watchdog, linked into every test executable (kavor_add_tests): a test that still runs
// after $KAVOR_TEST_WATCHDOG_SECONDS (set by CTest a little below the test's time-out) gets the
// stacks of its threads and of every process below it (agents, services, sandboxes) printed to
// its standard error, with gdb (or eu-stack) and each thread's kernel stack; its child processes
// are then ended (asked first, so that a sandbox takes itself down) and it is aborted: it fails
// where it hung, with a trace, rather than being ended by CTest without one.
//
// Without the variable (a test executable run by hand) nothing watches. A test program run again
// by a watched one (a sandbox's or a fresh process's run of the same test) is not watched itself:
// its stacks are among those its watched ancestor prints.
//
// A wait for a turn that other runs hold for as long as their tests take (the machine-wide ZFS
// test turn) is no hang of the test's own: it pauses the watch, and the test's time starts anew
// once the turn is taken.
//
//     test_support::test_watchdog_pause();
//     ... wait for the turn ...
//     test_support::test_watchdog_resume();
#pragma once

#include <chrono>
#include <string>

namespace test_support {

// Stops the current test's watch until test_watchdog_resume(). Thread-safe; no-op when unwatched.
void test_watchdog_pause();
// Starts the current test's time anew, with the whole allowance.
void test_watchdog_resume();

// For the watchdog's own registration and test: the allowance, and the arming per test.
namespace test_watchdog_detail {
// Starts watching this process when $KAVOR_TEST_WATCHDOG_SECONDS asks for it and no watched
// ancestor does; true when it watches.
bool start_from_environment();
void arm(const std::string& test_name);
void disarm();
}  // namespace test_watchdog_detail

}  // namespace test_support
