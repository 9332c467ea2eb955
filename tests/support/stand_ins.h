// The state that the sandbox's stand-in commands (systemctl, service, chkconfig, update-rc.d,
// journalctl, and the recording pass-through) answer from, and the calls they recorded
// (platform/README.md). Every change goes through platform/tools/standin-state, which shell tests
// use too.
//
//     test_support::StandIns standIns;                       // inside the sandbox
//     standIns.SetUnit("nfs-server", {"active=active"});
//     standIns.Fail("systemctl", "start", 1, "Job failed.\n");
//     ... run the code under test ...
//     EXPECT_EQ(standIns.Calls(), (test_support::StandIns::CallList{{"systemctl", "start", "nfs-server"}}));
#pragma once

#include <map>
#include <string>
#include <vector>

namespace test_support {

class StandIns {
public:
    // One call: the tool's name, then its arguments exactly as they were given.
    using Call = std::vector<std::string>;
    using CallList = std::vector<Call>;

    // The state folder of the sandbox this process runs in when `folder` is empty, or a folder of
    // the test's own given to the sandbox as SandboxOptions::stateFolder.
    explicit StandIns(std::string folder = "");

    const std::string& Folder() const { return folder_; }

    // Makes or changes the service record of `name` ("nfs-server" is the unit nfs-server.service)
    // with KEY=VALUE pairs of load, active, sub, enabled, description; active alone sets the
    // sub-state to match (running, dead, failed). A new record starts loaded, inactive, dead and
    // disabled.
    void SetUnit(const std::string& name, const std::vector<std::string>& fields = {}) const;
    void RemoveUnit(const std::string& name) const;
    // The record's fields (with the defaults of a new record for a unit that has none).
    std::map<std::string, std::string> Unit(const std::string& name) const;

    // Makes `tool`'s `verb` ("any": every call) exit with `code` after writing `stderrText`, as it
    // is, to standard error. Pass() forgets it (every verb of the tool when `verb` is empty).
    void Fail(const std::string& tool, const std::string& verb, int code,
              const std::string& stderrText) const;
    void Pass(const std::string& tool, const std::string& verb = "") const;

    // Adds a journal entry: `utcTime` as "YYYY-MM-DD HH:MM:SS", the command name, the message.
    void AddJournalEntry(const std::string& utcTime, const std::string& command,
                         const std::string& message) const;

    // Every recorded call in order, of every tool, or of one.
    CallList Calls() const;
    CallList CallsOf(const std::string& tool) const;
    void ClearCalls() const;

    // Inside the sandbox only: removes `tool` from the program folders, so that starting it fails
    // as for a missing program; puts it back as it was; puts the recording pass-through in front
    // of the real program.
    void MakeAbsent(const std::string& tool) const;
    void MakePresent(const std::string& tool) const;
    void Record(const std::string& tool) const;

    // One line of the calls file read back into a call; for tests of the format.
    static Call ParseCallLine(const std::string& line);

private:
    std::string Run(const std::vector<std::string>& args) const;
    std::string folder_;
};

}  // namespace test_support
