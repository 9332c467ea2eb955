// servicemgrlib without the sandbox: status texts, the command runner on real children, the
// sub-state table, and the init-system detection on folders laid out as /proc/1 is.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/nfs/servicemgrlib/initv_service_manager.h"
#include "agents/nfs/servicemgrlib/service_manager.h"
#include "agents/nfs/servicemgrlib/system_service_type.h"
#include "agents/nfs/servicemgrlib/systemd_service_manager.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using namespace servicemgrlib;
using test_support::what_of;

// The texts are compared exactly, "Stoped" with its single p included. The values 5 and -1 are
// cast in from outside the five statuses, and the message shows them as signed numbers.
TEST(ServiceStatus, HasItsTextsAndRefusesOtherValues) {
    EXPECT_EQ(ServiceStatusToString(EServiceStatus::Starting), "Starting");
    EXPECT_EQ(ServiceStatusToString(EServiceStatus::Running), "Running");
    EXPECT_EQ(ServiceStatusToString(EServiceStatus::Stopping), "Stopping");
    EXPECT_EQ(ServiceStatusToString(EServiceStatus::Stoped), "Stoped");
    EXPECT_EQ(ServiceStatusToString(EServiceStatus::Exited), "Exited");
    EXPECT_EQ(what_of([] { ServiceStatusToString(static_cast<EServiceStatus>(5)); }),
              "Unable to convert service status [5] to string");
    EXPECT_EQ(what_of([] { ServiceStatusToString(static_cast<EServiceStatus>(-1)); }),
              "Unable to convert service status [-1] to string");
}

// The last argument decides what a non-zero exit means: with false it is part of the result, with
// true it raises an error that carries the command, the code and the error text.
TEST(RunServiceCommand, ReturnsCodeAndOutputOrFailsWithThemWhenAsked) {
    // One line goes to each stream and the shell exits with 3, so the checks show that the streams
    // are kept apart and that their line feeds are not trimmed.
    const SCommandOutput quiet =
        RunServiceCommand("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, false);
    EXPECT_EQ(quiet.exitCode, 3);
    EXPECT_EQ(quiet.stdOut, "out\n");
    EXPECT_EQ(quiet.stdErr, "err\n");

    // Text on the error stream is no failure by itself: the exit code is 0, so even with true the
    // call returns and hands the warning back.
    EXPECT_EQ(RunServiceCommand("/bin/sh", {"-c", "echo warn >&2"}, true).stdErr, "warn\n");
    // One argument each, blanks and shell characters unchanged.
    EXPECT_EQ(RunServiceCommand("printf", {"[%s]", "a b;$(x)"}, true).stdOut, "[a b;$(x)]");

    // The message joins program and arguments with single blanks and adds no quotes, so it is for
    // reading and not for pasting into a shell. The error text keeps its line feed, hence the
    // bracket on a line of its own; the "--tr:" line is the context added to the first error.
    EXPECT_EQ(what_of([] {
                  RunServiceCommand("/bin/sh", {"-c", "echo no >&2; exit 4"}, true);
              }),
              "Failed to run command [/bin/sh -c echo no >&2; exit 4], error code [4], error [no\n].\n"
              "--tr:Failed to run command [/bin/sh -c echo no >&2; exit 4]");
    // A program that cannot be started still gives a result: the code is 2, the errno of the
    // failed exec, and the reason is in stdErr. By its code alone this looks the same as a tool
    // that ran and exited with 2.
    const SCommandOutput missing = RunServiceCommand("kavor-no-such-tool", {"x"}, false);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.stdErr.find("Failed to execute [kavor-no-such-tool] in child process (errno: 2)"),
              std::string::npos);
    // The shell kills itself, $$ being its own process id. A child ended by a signal has no exit
    // code, so the message names the signal instead, while the context line stays the same as for
    // a failed exit.
    EXPECT_EQ(what_of([] {
                  RunServiceCommand("/bin/sh", {"-c", "kill -9 $$"}, true);
              }),
              "Child process has been terminated by signal [9].\n--tr:Failed to run command [/bin/sh -c kill "
              "-9 $$]");
}

TEST(SystemdSubState, MapsTheSixteenTextsAndRefusesOthers) {
    struct Case {
        std::string text;
        EServiceStatus status;
    };
    // These eight texts reach each of the five statuses. "failed" and "dead" both become Stoped,
    // so a caller cannot tell a crashed service from one that was never started, and "reload"
    // counts as Starting. Two entries carry tabs or line ends to exercise the trimming.
    const Case cases[] = {
        {"running\n", EServiceStatus::Running},     {"exited", EServiceStatus::Exited},
        {"failed", EServiceStatus::Stoped},         {"dead", EServiceStatus::Stoped},
        {"auto-restart", EServiceStatus::Starting}, {"reload", EServiceStatus::Starting},
        {"stop-sigterm", EServiceStatus::Stopping}, {"\tfinal-sigkill\r\n", EServiceStatus::Stopping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SystemdSubStateToServiceStatus(SystemdSubStateFromString(c.text)), c.status);
    }
    // Refused in turn for its capital letter, its leading blank, being no known text, and being
    // empty once trimmed. The message quotes the text before trimming, so the last one shows a
    // bare line feed.
    for (const std::string text : {"Running", " running", "condition", "\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(what_of([&] { SystemdSubStateFromString(text); }),
                  "Failed to convert string [" + text + "] to systemd status");
    }
    // 16 is the first value after AutoRestart, which is 15.
    EXPECT_EQ(what_of([] { SystemdSubStateToServiceStatus(static_cast<ESystemdSubState>(16)); }),
              "Unrecognized systemd status [16].");
}

// A systemctl that prints `output` for every call.
class FakeSystemctl {
public:
    // The output is placed between single quotes in the script, so it must not hold a single quote
    // itself. The '%s' format prints it as it is, with no line feed added, so a test that wants
    // one must pass it.
    explicit FakeSystemctl(const std::string& output) {
        // The stream is a temporary and closes at the end of this statement. The script is
        // therefore complete, and no longer open for writing, before it is made executable and
        // run.
        std::ofstream(path()) << "#!/bin/sh\nprintf '%s' '" << output << "'\n";
        EXPECT_EQ(::chmod(path().c_str(), 0755), 0);
    }
    std::string path() const { return folder_.path() + "/systemctl"; }

private:
    // As a member, the folder exists before the constructor's body runs, which already needs it
    // for path().
    test_support::temp_folder_t folder_{"kavor systemctl"};
};

TEST(SystemdServiceManager, ReadsTheSubStateAfterItsNineCharacters) {
    // "SubState=" is nine characters long, so "running\n" is left to convert. The temporary
    // FakeSystemctl lives until the whole expression ends, which keeps its script in place during
    // the call.
    EXPECT_EQ(CSystemdServiceManager(FakeSystemctl("SubState=running\n").path()).GetStatus("nfs-server"),
              EServiceStatus::Running);
    // The prefix is not compared.
    EXPECT_EQ(CSystemdServiceManager(FakeSystemctl("ActiveSt=exited").path()).GetStatus("nfs-server"),
              EServiceStatus::Exited);
    // Nine characters are one too few: nothing would be left after the prefix, so the length check
    // fails.
    EXPECT_EQ(
        what_of([] { CSystemdServiceManager(FakeSystemctl("SubState=").path()).GetStatus("nfs-server"); }),
        "Invalid format of [SubState] string [SubState=]\n--tr:Failed to get systemd service [nfs-server] "
        "status");
    // Ten characters pass the length check, but the remaining line feed is trimmed to nothing, so
    // here it is the conversion that fails.
    EXPECT_EQ(
        what_of([] { CSystemdServiceManager(FakeSystemctl("SubState=\n").path()).GetStatus("nfs-server"); }),
        "Failed to convert string [\n] to systemd status\n--tr:Failed to get systemd service [nfs-server] "
        "status");
}

TEST(SystemdServiceManager, ListsLoadedServicesFromJson) {
    // The first entry is loaded, the second is "not-found" and gets dropped, and the third has no
    // "load" at all and is kept. That leaves two, with c.service moving up to index 1.
    const FakeSystemctl listing(
        "[{\"unit\":\"a.service\",\"load\":\"loaded\",\"active\":\"active\",\"sub\":\"running\","
        "\"description\":\"A\"},{\"unit\":\"b.service\",\"load\":\"not-found\",\"sub\":\"dead\","
        "\"description\":\"B\"},{\"unit\":\"c.service\",\"sub\":\"failed\",\"description\":\"C\"}]");
    const std::vector<SServiceInfo> services = CSystemdServiceManager(listing.path()).ListServices();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].name, "a.service");
    EXPECT_EQ(services[0].description, "A");
    EXPECT_EQ(services[0].status, EServiceStatus::Running);
    EXPECT_EQ(services[1].name, "c.service");
    EXPECT_EQ(services[1].status, EServiceStatus::Stoped);
    EXPECT_TRUE(CSystemdServiceManager(FakeSystemctl("[]").path()).ListServices().empty());
    // In turn: an entry without a description, an object in place of the array, text that is not
    // JSON, and an unknown sub-state. One bad entry fails the whole listing instead of being
    // skipped.
    for (const std::string bad : {"[{\"unit\":\"a\",\"sub\":\"dead\"}]", "{}", "not json",
                                  "[{\"unit\":\"a\",\"sub\":\"sleeping\",\"description\":\"A\"}]"}) {
        SCOPED_TRACE(bad);
        const std::string what =
            what_of([&] { CSystemdServiceManager(FakeSystemctl(bad).path()).ListServices(); });
        // The first lines differ with the cause, so just the last line is compared. Without any
        // line feed rfind gives npos, and npos + 1 wraps to 0, which compares the whole text.
        EXPECT_EQ(what.substr(what.rfind('\n') + 1), "--tr:Failed to list services.") << what;
    }
}

// Both calls raise instead of quietly doing nothing, and each still gets the context line of its
// operation.
TEST(InitVServiceManager, DoesNotReloadOrList) {
    CInitVServiceManager sysv;
    EXPECT_EQ(what_of([&] { sysv.Reload("nfs-server"); }),
              "Method CInitVServiceManager::Reload is not implemented.\n--tr:Failed to reload service "
              "[nfs-server]");
    EXPECT_EQ(what_of([&] { sysv.ListServices(); }),
              "Method CInitVServiceManager::ListServices is not implemented.\n--tr:Failed to list services");
}

TEST(SystemServiceType, IsTheStemOfTheExecutable) {
    struct Case {
        std::string executable;
        ESystemServiceType type;
    };
    // Only the last extension is cut off, so "init.sysvinit" gives "init". Case matters, and
    // "systemd (deleted)", the form Linux gives the link once the running binary was removed, has
    // no dot to cut at and matches nothing.
    const Case cases[] = {
        {"/usr/lib/systemd/systemd", ESystemServiceType::Systemd},
        {"/sbin/init", ESystemServiceType::InitV},
        {"/sbin/init.sysvinit", ESystemServiceType::InitV},
        {"/sbin/Init", ESystemServiceType::Unknown},
        {"/bin/busybox", ESystemServiceType::Unknown},
        {"/usr/lib/systemd/systemd (deleted)", ESystemServiceType::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(SystemServiceTypeFromExecutable(c.executable), c.type);
    }
}

// A folder laid out as /proc/<pid>: "cmdline" and an "exe" link to a file named `executable`.
class FakeProcess {
public:
    // The name is appended to the folder's path, so it must be a plain file name without slashes.
    explicit FakeProcess(const std::string& executable) {
        const std::string target = folder_.path() + "/" + executable;
        std::ofstream(target) << "";
        // '\0' is written as a character, which puts a real zero byte after the name as in /proc;
        // the string "\0" would write nothing.
        std::ofstream(folder_.path() + "/cmdline") << executable << '\0';
        EXPECT_EQ(::symlink(target.c_str(), exe().c_str()), 0);
    }
    std::string exe() const { return folder_.path() + "/exe"; }

private:
    test_support::temp_folder_t folder_{"kavor proc"};
};

TEST(SystemServiceType, CreatesTheManagerOfProcessOne) {
    EXPECT_NE(std::dynamic_pointer_cast<CInitVServiceManager>(
                  GetServiceManager(FakeProcess("init.sysvinit").exe())),
              nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<CSystemdServiceManager>(GetServiceManager(FakeProcess("systemd").exe())),
        nullptr);
    // The file does exist under this name, but its stem is unknown, so no manager is made; the
    // message gives the type as its number.
    EXPECT_EQ(what_of([] { GetServiceManager(FakeProcess("systemd (deleted)").exe()); }),
              "Unknown system service type [0]");
    // An empty folder has no "exe" link. The message speaks of pid 1 whatever path was passed in.
    test_support::temp_folder_t empty("kavor proc");
    EXPECT_EQ(what_of([&] { GetSystemServiceType(empty.path() + "/exe"); }),
              "Process with pid [1] was not found.");
}

}  // namespace
