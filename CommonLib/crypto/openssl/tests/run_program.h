// Runs a program to its end and hands back its exit code and output, for the tests that compare
// with the openssl command or run the mode probe in a process of its own.
//
//   const auto run = RunProgram("openssl", {"x509", "-in", path, "-noout", "-fingerprint"});
//   EXPECT_EQ(run.exit_code, 0) << run.error;
#pragma once

#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/threads/child_process.h"

namespace test_support {

struct run_result_t {
    int exit_code = -1;
    std::string output;
    std::string error;
};

inline run_result_t RunProgram(const std::string& path, const std::vector<std::string>& arguments) {
    posix::CChildProcess::SStartParams params(logging::dbg_section(), arguments, true);
    params.SetLogCommandLine(false);
    posix::CChildProcess child(path, params);
    auto error = boost::make_shared<std::string>();
    child.StartStderrReading(error);
    run_result_t result;
    // Standard output to its end first: the child has written everything once it is closed.
    char buffer[4096];
    uint64_t n = 0;
    while ((n = child.GetIoDev()->read(buffer, sizeof(buffer))) != 0 && n != static_cast<uint64_t>(-1)) {
        result.output.append(buffer, n);
    }
    result.exit_code = child.WaitForExit();
    result.error = *error;
    return result;
}

}  // namespace test_support
