#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/thread_state.h"
#include "CommonLib/logging/thread_state_guard.h"
#include "CommonLib/logging/thread_states_collection.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

std::atomic<uint32_t> g_ticks{0};
uint32_t manual_ticks() {
    return g_ticks.load();
}

}  // namespace

TEST(ThreadState, AgeRuleIsStrictAndSurvivesTheTickWrap) {
    struct Case {
        const char* what;
        uint32_t start;
        uint32_t now;
        bool older_than_2s;
    } cases[] = {
        {"exactly 2000 ms", 10000, 12000, false},
        {"2001 ms", 10000, 12001, true},
        {"across the wrap, 2000 ms", UINT32_MAX - 999, 1000, false},
        {"across the wrap, 2001 ms", UINT32_MAX - 999, 1001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        monitoring::CThreadState state("worker", &manual_ticks);
        EXPECT_FALSE(state.HasFunctionOlderThan(0)) << "an empty stack has no old entry";
        g_ticks = c.start;
        state.PushFunction("Operation");
        g_ticks = c.now;
        EXPECT_EQ(state.HasFunctionOlderThan(2), c.older_than_2s);
    }
}

TEST(ThreadState, LogStateListsTheOpenOperationsOutermostFirst) {
    monitoring::CThreadState state("kRPC server thread", &manual_ticks);
    g_ticks = 4294960000u;  // the ages below cross the counter's wrap
    state.PushFunction("Accept connection.");
    g_ticks = 4294960000u + 2000;
    state.PushFunction("Read session type.");
    g_ticks = 4294960000u + 4000;
    state.PushFunction("Authenticate.");
    g_ticks = 4294960000u + 4999;

    test_support::log_capture_t capture;
    state.LogState();
    EXPECT_EQ(capture.bodies(), "         | Thread: " + std::to_string(util::get_current_thread_id()) +
                                    ". Role: kRPC server thread.\n"
                                    "         |     Function: Accept connection.. Time: 4 seconds ago.\n"
                                    "         |     Function: Read session type.. Time: 2 seconds ago.\n"
                                    "         |     Function: Authenticate.. Time: 0 seconds ago.\n");
    state.PopFunction();
    state.PopFunction();
    state.PopFunction();
    state.PopFunction();  // one more than pushed: nothing happens
    EXPECT_TRUE(state.GetFunctions().empty());
}

TEST(ThreadStatesCollection, GuardLogsStartAndFinishAndRegistersMeanwhile) {
    const auto registry = monitoring::CThreadStatesCollection::Instance();
    EXPECT_EQ(registry, monitoring::CThreadStatesCollection::Instance());
    test_support::log_capture_t capture;
    uint64_t worker = 0;
    bool registered = false;
    std::thread([&] {
        monitoring::CThreadStateGuard guard("copy worker", 77);
        worker = util::get_current_thread_id();
        registered = registry->GetCurrentThreadState() == guard.GetState();
    }).join();
    EXPECT_TRUE(registered);
    EXPECT_EQ(capture.bodies(),
              "         | Thread started.  Role: 'copy worker', thread id: " + std::to_string(worker) +
                  ", parent id: 77.\n"
                  "         | Thread finished. Role: 'copy worker'.\n");

    registry->SetLoggingEnabled(false);
    const std::string before = capture.text();
    std::thread([&] {
        monitoring::CThreadStateGuard guard("quiet worker", 78);
        registered = registry->GetCurrentThreadState() == guard.GetState();
    }).join();
    registry->SetLoggingEnabled(true);
    EXPECT_TRUE(registered);
    EXPECT_EQ(capture.text(), before);
}

TEST(ThreadStatesCollection, SameThreadIdReplacesAndEitherStateUnregisters) {
    monitoring::CThreadStatesCollection registry;
    const auto first = boost::make_shared<monitoring::CThreadState>("first");
    const auto second = boost::make_shared<monitoring::CThreadState>("second");
    registry.RegisterThread(first);
    registry.RegisterThread(second);
    EXPECT_EQ(registry.GetCurrentThreadState(), second);
    registry.UnregisterThread(first);
    EXPECT_FALSE(registry.GetCurrentThreadState());
    registry.UnregisterThread(second);  // nothing left: no effect
    EXPECT_FALSE(registry.GetCurrentThreadState());
}

TEST(ThreadStatesCollection, DumpsReadStacksWhileTheirThreadsChangeThem) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 3000;
    const auto quiet_log = boost::make_shared<logging::log_t>();
    quiet_log->disable();
    logging::log_section_t quiet("x", quiet_log);
    const auto registry = monitoring::CThreadStatesCollection::Instance();

    std::atomic<int> ready{0};
    std::atomic<bool> done{false};
    std::vector<boost::shared_ptr<monitoring::CThreadState>> states(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            monitoring::CThreadStateGuard guard("worker " + std::to_string(w), 1);
            states[w] = guard.GetState();
            ++ready;
            for (int r = 0; r < kRounds; ++r) {
                logging::trace_t outer(quiet, "outer");
                logging::trace_t inner(quiet, "inner");
                inner.ok();
                outer.ok();
            }
            while (!done) {
                std::this_thread::yield();
            }
        });
    }
    while (ready < kWorkers) {
        std::this_thread::yield();
    }

    test_support::log_capture_t capture;
    for (int round = 0; round < 200; ++round) {
        for (const auto& state : states) {
            const auto functions = state->GetFunctions();
            ASSERT_LE(functions.size(), 2u);
            if (!functions.empty()) {
                ASSERT_EQ(functions[0].name, "outer");
            }
            if (functions.size() == 2) {
                ASSERT_EQ(functions[1].name, "inner");
            }
        }
        if (round % 20 == 0) {
            registry->DumpStates();
        }
    }
    done = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_NE(capture.bodies().find("         | Thread: "), std::string::npos);
    EXPECT_NE(capture.bodies().find("Role: worker 0."), std::string::npos);
}

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ThreadStatesCollection, DumpReplacesTheTraceFileWithEveryThreadsBlock) {
    test_support::temp_folder_t folder("kavor trace");
    const std::string base = folder.path() + "/states";
    monitoring::CThreadStatesCollection registry;
    registry.SetTraceFilePath(base);

    g_ticks = 10000;
    const auto main_state = boost::make_shared<monitoring::CThreadState>("main role", &manual_ticks);
    main_state->PushFunction("Outer.");
    g_ticks = 12000;
    main_state->PushFunction("Inner.");
    boost::shared_ptr<monitoring::CThreadState> other;
    std::thread([&] {
        other = boost::make_shared<monitoring::CThreadState>("other role", &manual_ticks);
    }).join();
    registry.RegisterThread(main_state);
    registry.RegisterThread(other);
    g_ticks = 15500;

    // Without the file the dump makes none.
    registry.DumpStatesToFile();
    EXPECT_FALSE(std::ifstream(base + ".trace").good());

    std::ofstream(base + ".trace") << std::string(4096, 'x');
    registry.DumpStatesToFile();
    const std::string main_block = "Thread: " + std::to_string(main_state->GetThreadId()) +
                                   ". Role: main role\r\n"
                                   "    Function: Outer.. Time: 5 seconds ago.\r\n"
                                   "    Function: Inner.. Time: 3 seconds ago.\r\n";
    const std::string other_block =
        "Thread: " + std::to_string(other->GetThreadId()) + ". Role: other role\r\n";
    EXPECT_EQ(file_text(base + ".trace"), main_state->GetThreadId() < other->GetThreadId()
                                              ? main_block + other_block
                                              : other_block + main_block);

    // An empty path clears the trace file: the dump leaves the file alone.
    registry.SetTraceFilePath("");
    registry.UnregisterThread(other);
    registry.DumpStatesToFile();
    EXPECT_NE(file_text(base + ".trace").find("other role"), std::string::npos);
}

TEST(ThreadState, WriteToWithoutAFileDoesNothing) {
    monitoring::CThreadState state("role");
    EXPECT_NO_THROW(state.WriteTo({}));
}
