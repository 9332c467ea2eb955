// kavortpx as the administrator runs it, for the program's tests in the sandbox: installed as
// "/opt/kavor/tpx/kavortpx" with its "scripts" folder beside it, and run to its end.
//
//   if (!test_support::in_sandbox(test_support::tpx_sandbox())) return;
//   test_support::install_tpx_scripts();
//   const test_support::program_run_t run = test_support::run_tpx({"--get-port"});
//   EXPECT_EQ(run.out, "6960\n");
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/threads/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/sandbox.h"

namespace test_support {

constexpr const char* kTpxProgram = "/opt/kavor/tpx/kavortpx";

struct program_run_t {
    int code = -1;
    std::string out;
    std::string err;
};

// The sandbox with the program in "/opt/kavor/tpx".
inline sandbox_options_t tpx_sandbox(sandbox_init_t init = sandbox_init_t::kSystemd) {
    sandbox_options_t options;
    options.init = init;
    options.tpx_files = {KAVOR_TPX};
    return options;
}

// The unit file and the init script in "/opt/kavor/tpx/scripts", as they are delivered.
inline void install_tpx_scripts() {
    ::mkdir("/opt/kavor/tpx/scripts", 0755);
    for (const char* name : {"kavortpx.service", "kavortpx"}) {
        const std::string target = std::string("/opt/kavor/tpx/scripts/") + name;
        write_file(target, read_file(std::string(KAVOR_SOURCE_SCRIPTS) + "/" + name));
        ::chmod(target.c_str(), 0755);
    }
}

// Runs `path` with `arguments` to its end.
inline program_run_t run_program(const std::string& path, const std::vector<std::string>& arguments) {
    posix::CChildProcess::SStartParams params(logging::dbg_section(), arguments, true);
    params.SetLogCommandLine(false);
    posix::CChildProcess child(path, params);
    auto err = boost::make_shared<std::string>();
    child.StartStderrReading(err);
    program_run_t run;
    // Standard output to its end first: the child has written everything once it is closed.
    char buffer[4096];
    uint64_t n = 0;
    while ((n = child.GetIoDev()->read(buffer, sizeof(buffer))) != 0 && n != static_cast<uint64_t>(-1)) {
        run.out.append(buffer, n);
    }
    run.code = child.WaitForExit();
    run.err = *err;
    return run;
}

inline program_run_t run_tpx(const std::vector<std::string>& arguments) {
    return run_program(kTpxProgram, arguments);
}

// Success when `text` holds each of `lines` in that order (each found after the previous one);
// otherwise a failure naming the first one missing, with the text.
inline ::testing::AssertionResult holds_in_order(const std::string& text,
                                                 const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find(line, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "missing in order: \"" << line << "\"\n" << text;
        }
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
