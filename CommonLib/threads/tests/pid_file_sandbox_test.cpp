// The service's pid file at its fixed path, on the sandbox's own /run: written and locked by one
// process, read and signalled by another, as the service and its stop command do.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pid_file.h"
#include "tests/support/file_text.h"
#include "tests/support/sandbox.h"
#include "tests/support/what_of.h"

namespace {

using test_support::read_file;

using test_support::what_of;

const std::string kPidFile = "/var/run/kavortpx.pid";

TEST(PidFileSandbox, StopCommandEndsTheServiceHoldingTheFixedPidFileAndNeverItsReusedPid) {
    if (!test_support::in_sandbox())
        return;
    // The probe plays the service: it writes its pid under the lock and holds the file.
    const auto service = boost::make_shared<posix::CChildProcess>(
        KAVOR_PROCESS_PROBE,
        posix::CChildProcess::SStartParams(logging::general_section(), {"write-pid", kPidFile}, true));
    std::string line;
    io::read_line(*service->GetIoDev(), line);
    ASSERT_EQ(line, "written");
    EXPECT_EQ(read_file(kPidFile), std::to_string(service->GetPid()) + "\n");
    struct stat info {};
    ASSERT_EQ(stat(kPidFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    EXPECT_EQ(lin::GetServicePid(kPidFile), service->GetPid());
    const std::string pid_text = std::to_string(service->GetPid()) + "\n";
    lin::StopServiceProcess(kPidFile);
    EXPECT_EQ(what_of([&] { service->WaitForExit(); }), "Child process has been terminated by signal [15].");

    // Killed, the holder left its pid in the unlocked file: nothing is sent to whoever has it now.
    EXPECT_EQ(read_file(kPidFile), pid_text);
    EXPECT_EQ(what_of<posix::errno_exc_t>([&] { lin::StopServiceProcess(kPidFile); }),
              "No such process\nUnable to send SIGTERM signal to proxy service.");
}

}  // namespace
