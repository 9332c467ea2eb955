// Failures on demand for the sandbox tests that run the real agents: a gate stands at the agent's
// fixed path ("/opt/kavor/tpx/kavorzfsagent", ".../kavornfsagent") and runs the real agent behind
// it, passing the line protocol through. It counts every command the service sends (the agents'
// "Exit" and "Ping" aside), in one record for both agents, and fails the commands its rules name:
// "before" answers a failure without passing the command on, "after" lets the agent run it and
// answers a failure instead of its reply (as when a tool did its work and then failed). It can
// kill the agent's parent (the service's process) with SIGKILL instead, before it passes a command
// on or once the agent has answered it, or the agent alone (which the gate then passes on: it ends
// by the same signal), before the command reaches it or in place of its reply. A
// database gate takes an exclusive lock on the service's database just before one database step
// of the storage manager (storage::SetDatabaseStepHook), so that SQLite refuses that step once the
// process's wait for a lock (kDatabaseWaitMs while a database step is to fail) has passed, and
// lets it go at the next step.
//
//   test_support::agent_fault_gate_t gate(folder());      // inside the sandbox
//   gate.fail("before", "ExportDir", 1);                  // the first ExportDir fails
//   gate.kill_service("after", "*", 3);                   // the third command ran, its caller dies
//   gate.kill_agent("after", "SendSnapshot", 1);          // the agent dies as it answers
//   ... the operation ...
//   gate.wait_for_agents();                               // every agent behind a gate has ended
//   gate.commands();                                      // {"CreateDataset", ..., "ExportDir"}
//   gate.clear();
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/sqlitelib/sqlite_data_base.h"
#include "service/storage/storage_manager.h"

namespace test_support {

// The text an injected failure of `method` carries to the service.
inline std::string injected_failure(const std::string& method) {
    return "Injected failure of " + method;
}

class agent_fault_gate_t {
public:
    // Puts the gates in place of the agents in "/opt/kavor/tpx" (the sandbox's own copies), with
    // their state in `folder`.
    explicit agent_fault_gate_t(const std::string& folder) : state_(folder + "/agent gate") {
        ::mkdir(state_.c_str(), 0700);
        ::mkdir((state_ + "/agents").c_str(), 0700);
        const std::string proxy = state_ + "/proxy.py";
        std::ofstream(proxy) << kProxy;
        clear();
        for (const char* name : {"kavorzfsagent", "kavornfsagent"}) {
            const std::string agent = std::string("/opt/kavor/tpx/") + name;
            const std::string real = agent + ".real";
            struct stat info {};
            if (::stat(agent.c_str(), &info) != 0) {
                continue;
            }
            if (::rename(agent.c_str(), real.c_str()) != 0) {
                throw std::runtime_error("cannot move the agent " + agent + " aside");
            }
            std::ofstream(agent) << "#!/bin/sh\nexec /usr/bin/python3 '" << proxy << "' '" << real << "' '"
                                 << state_ << "' \"$@\"\n";
            if (::chmod(agent.c_str(), 0755) != 0) {
                throw std::runtime_error("cannot make the gate " + agent + " executable");
            }
        }
    }
    // How long a database call waits for the gate's lock before it fails: short, so that a table
    // of failing steps does not wait the service's default at each.
    static constexpr int32_t kDatabaseWaitMs = 100;

    ~agent_fault_gate_t() {
        storage::SetDatabaseStepHook({});
        sqlitelib::SetBusyTimeoutMs(saved_wait_ms_);
    }
    agent_fault_gate_t(const agent_fault_gate_t&) = delete;
    agent_fault_gate_t& operator=(const agent_fault_gate_t&) = delete;

    // Fails the `occurrence`-th command `method` ("*": the `occurrence`-th command of any method)
    // counted from the last clear(); `when` is "before" or "after".
    void fail(const std::string& when, const std::string& method, int occurrence) {
        std::ofstream(state_ + "/rules", std::ios::app) << when << " " << method << " " << occurrence << "\n";
    }
    // Kills the process that started the agent with SIGKILL at the `occurrence`-th command `method`
    // ("*": of any method) counted from the last clear(): "before" the agent gets it, or "after"
    // the agent ran it, in place of its reply.
    void kill_service(const std::string& when, const std::string& method, int occurrence) {
        fail("kill-" + when, method, occurrence);
    }
    // Kills the agent alone with SIGKILL at the `occurrence`-th command `method` ("*": of any
    // method): "before" it gets the command, or "after" it ran it, in place of its reply. The gate
    // then ends by the same signal, as the agent's process would, so the service sees its agent
    // killed; what the agent started (a send's pipeline) goes on.
    void kill_agent(const std::string& when, const std::string& method, int occurrence) {
        fail("kill-agent-" + when, method, occurrence);
    }
    // Kills every agent behind a gate that still runs, with SIGKILL (its gate ends by the same
    // signal), and waits until all have ended: an agent outlives the service that started it for
    // its idle time-out (the end of its input ends nothing), and after a killed service the start
    // must not meet the agents of the process it replaces. What an agent started goes on.
    void end_agents() const {
        for (const std::string& name : folder_names(state_ + "/agents")) {
            std::ifstream in(state_ + "/agents/" + name);
            long pid = 0;
            if (in >> pid && pid > 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
        wait_for_agents();
    }
    // Waits until every gate started so far has ended, and with it its agent.
    void wait_for_agents() const {
        const int fd = ::open((state_ + "/alive").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw std::runtime_error("cannot open the gates' lock in " + state_);
        }
        ::flock(fd, LOCK_EX);
        ::close(fd);
    }
    // Fails the `step`-th database step counted from the call (1 is the first).
    void fail_database_step(int step) {
        database_steps_ = 0;
        sqlitelib::SetBusyTimeoutMs(step > 0 ? kDatabaseWaitMs : saved_wait_ms_);
        storage::SetDatabaseStepHook([this, step](const std::string& path) {
            ++database_steps_;
            release();
            if (database_steps_ == step) {
                hold(path);
            }
        });
    }
    // Counts the database steps without failing one.
    void count_database_steps() { fail_database_step(0); }
    int database_steps() const { return database_steps_; }

    // The commands the agents got since the last clear(), in order.
    std::vector<std::string> commands() const {
        std::ifstream in(state_ + "/commands");
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
        return lines;
    }
    // No rule and no command counted any more; the database is let go.
    void clear() {
        std::ofstream(state_ + "/rules", std::ios::trunc).flush();
        std::ofstream(state_ + "/commands", std::ios::trunc).flush();
        storage::SetDatabaseStepHook({});
        release();
        sqlitelib::SetBusyTimeoutMs(saved_wait_ms_);
    }

private:
    static std::vector<std::string> folder_names(const std::string& folder) {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] != '.') {
                    names.push_back(entry->d_name);
                }
            }
            ::closedir(dir);
        }
        return names;
    }
    void hold(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &lock_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(lock_, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot lock the database " + path);
        }
    }
    void release() {
        if (lock_ != nullptr) {
            sqlite3_exec(lock_, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(lock_);
            lock_ = nullptr;
        }
    }

    // The gate: the agent's output goes through line by line; a command is its two lines.
    static constexpr const char* kProxy = R"PY(import fcntl, os, re, signal, subprocess, sys, threading
real, state = sys.argv[1], sys.argv[2]
# Taken now: once it is gone, the parent's pid is that of whoever adopts the gate.
service = os.getppid()
# Held until the gate ends (not inherited by the agent): wait_for_agents waits for it.
alive = open(os.path.join(state, 'alive'), 'a')
fcntl.flock(alive, fcntl.LOCK_SH)
agent = subprocess.Popen([real] + sys.argv[3:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
# For end_agents, while the gate runs.
mark = os.path.join(state, 'agents', str(os.getpid()))
with open(mark, 'w') as f:
    f.write(str(agent.pid))
def end(code):
    try:
        os.unlink(mark)
    except OSError:
        pass
    # The agent's end is the gate's: a signal that ended the agent ends the gate.
    if code < 0:
        os.kill(os.getpid(), -code)
    os._exit(code)
out = sys.stdout.buffer
lock = threading.Lock()
replace = []
def emit(data):
    with lock:
        out.write(data)
        out.flush()
def failure(method):
    return ('Invoke\n<MTLCommandResult result="false" exception="Injected failure of %s" />\n>\n' % method).encode()
def pump():
    dropping = None
    for line in iter(agent.stdout.readline, b''):
        if dropping is None and replace:
            dropping = replace.pop(0)
        if dropping is None:
            emit(line)
        elif dropping == 'kill':
            os.kill(service, signal.SIGKILL)
            dropping = 'killed'
        elif dropping == 'kill-agent':
            agent.kill()
            dropping = 'killed'
        elif dropping == 'killed':
            pass
        elif line.strip() == b'>':
            emit(failure(dropping))
            dropping = None
    out.flush()
    end(agent.wait())
threading.Thread(target=pump, daemon=True).start()
def decide(method):
    with open(os.path.join(state, 'commands'), 'a+') as record:
        fcntl.flock(record, fcntl.LOCK_EX)
        record.seek(0)
        seen = record.read().split()
        record.write(method + '\n')
    count, index = seen.count(method) + 1, len(seen) + 1
    with open(os.path.join(state, 'rules')) as rules:
        for rule in rules.read().splitlines():
            when, name, n = rule.split()
            if (name == method and int(n) == count) or (name == '*' and int(n) == index):
                return when
    return None
stdin = sys.stdin.buffer
while True:
    command = stdin.readline()
    if not command:
        break
    arguments = stdin.readline()
    found = re.search(rb'method="([^"]*)"', command)
    method = found.group(1).decode() if found else '?'
    when = None if method in ('Exit', 'Ping') else decide(method)
    if when == 'before':
        emit(failure(method))
        continue
    if when == 'kill-before':
        os.kill(service, signal.SIGKILL)
        continue
    if when == 'kill-agent-before':
        agent.kill()
        end(agent.wait())
    if when == 'after':
        replace.append(method)
    if when == 'kill-after':
        replace.append('kill')
    if when == 'kill-agent-after':
        replace.append('kill-agent')
    agent.stdin.write(command + arguments)
    agent.stdin.flush()
agent.stdin.close()
end(agent.wait())
)PY";

    std::string state_;
    const int32_t saved_wait_ms_ = sqlitelib::GetBusyTimeoutMs();
    sqlite3* lock_ = nullptr;
    int database_steps_ = 0;
};

}  // namespace test_support
