// A scripted agent for one test (scripted_agent_main.cpp): a folder with its script, the record
// of what it was given and read, and an executable to hand to a commander - a small shell
// wrapper that names both files and execs the program, so the agent's pid is the wrapper's.
//
//   test_support::scripted_agent_t agent({"pid", "prompt", "read 2", "ok", "exit 0"});
//   commanders::nfs::CNfsCommander nfs(agent.path());
//   EXPECT_EQ(agent.reads(), (std::vector<std::string>{...}));
#pragma once

#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace test_support {

// As in the service process, whose signal set-up ignores SIGPIPE: a write to an agent that has
// gone fails with EPIPE instead of ending the process.
inline const bool kSigpipeIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

class scripted_agent_t {
public:
    explicit scripted_agent_t(const std::vector<std::string>& script) : folder_("kavor scripted agent") {
        std::ofstream(folder_.path() + "/script") << join(script);
        path_ = folder_.path() + "/agent's program";
        std::ofstream(path_) << "#!/bin/sh\n"
                             << "KAVOR_SCRIPTED_AGENT_SCRIPT='" << folder_.path() << "/script' "
                             << "KAVOR_SCRIPTED_AGENT_RECORD='" << folder_.path() << "/record' "
                             << "exec '" << KAVOR_SCRIPTED_AGENT << "' \"$@\"\n";
        if (::chmod(path_.c_str(), 0700) != 0) {
            throw std::runtime_error("cannot make the scripted agent's wrapper executable");
        }
    }

    // The executable to start; its name holds a blank and a quote on purpose.
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_.path(); }

    // The arguments the agent was started with.
    std::vector<std::string> arguments() const { return recorded("arg: "); }
    // The lines it read, in order.
    std::vector<std::string> reads() const { return recorded("read: "); }

private:
    static std::string join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }

    std::vector<std::string> recorded(const std::string& prefix) const {
        std::ifstream in(folder_.path() + "/record");
        std::vector<std::string> values;
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                values.push_back(line.substr(prefix.size()));
            }
        }
        return values;
    }

    temp_folder_t folder_;
    std::string path_;
};

}  // namespace test_support
