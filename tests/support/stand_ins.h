// The state that the sandbox's stand-in commands (systemctl, service, chkconfig, update-rc.d,
// journalctl, and the recording pass-through) answer from, and the calls they recorded
// (platform/README.md). Every change goes through platform/tools/standin-state, which shell tests
// use too.
//
//     const test_support::stand_ins_t stand_ins;  // inside the sandbox
//     stand_ins.set_unit("nfs-server", {"active=active"});
//     stand_ins.fail("systemctl", "restart", 1, "Job failed.\n");
//     ... run the code under test ...
//     using call_list = test_support::stand_ins_t::call_list_t;
//     EXPECT_EQ(stand_ins.calls(), (call_list{{"systemctl", "restart", "nfs-server"}}));
#pragma once

#include <map>
#include <string>
#include <vector>

namespace test_support {

class stand_ins_t {
public:
    // One call: the tool's name, then its arguments exactly as they were given.
    using call_t = std::vector<std::string>;
    using call_list_t = std::vector<call_t>;

    // The state folder of the sandbox this process runs in when `folder` is empty, or a folder of
    // the test's own given to the sandbox as sandbox_options_t::state_folder.
    explicit stand_ins_t(std::string folder = "");

    const std::string& folder() const { return folder_; }

    // Makes or changes the service record of `name` ("nfs-server" is the unit nfs-server.service)
    // with KEY=VALUE pairs of load, active, sub, enabled, description; active alone sets the
    // sub-state to match (running, dead, failed). A new record starts loaded, inactive, dead and
    // disabled.
    void set_unit(const std::string& name, const std::vector<std::string>& fields = {}) const;
    void remove_unit(const std::string& name) const;
    // The record's fields (with the defaults of a new record for a unit that has none).
    std::map<std::string, std::string> unit(const std::string& name) const;

    // Makes `tool`'s `verb` ("any": every call) exit with `code` after writing `stderr_text`, as it
    // is, to standard error. pass() forgets it (every verb of the tool when `verb` is empty).
    void fail(const std::string& tool, const std::string& verb, int code,
              const std::string& stderr_text) const;
    void pass(const std::string& tool, const std::string& verb = "") const;

    // Adds a journal entry: `utc_time` as "YYYY-MM-DD HH:MM:SS", the command name, the message.
    void add_journal_entry(const std::string& utc_time, const std::string& command,
                           const std::string& message) const;

    // Every recorded call in order, of every tool, or of one.
    call_list_t calls() const;
    call_list_t calls_of(const std::string& tool) const;
    void clear_calls() const;

    // Inside the sandbox only: removes `tool` from the program folders, so that starting it fails
    // as for a missing program; puts it back as it was; puts the recording pass-through in front
    // of the real program.
    void make_absent(const std::string& tool) const;
    void make_present(const std::string& tool) const;
    void record(const std::string& tool) const;

    // One line of the calls file read back into a call; for tests of the format.
    static call_t parse_call_line(const std::string& line);

private:
    std::string run(const std::vector<std::string>& args) const;
    std::string folder_;
};

}  // namespace test_support
