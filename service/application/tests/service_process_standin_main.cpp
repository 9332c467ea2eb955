// A stand-in of kavortpx's service process for the supervisor's tests, and a holder of pid
// files for the stop command's. Plain C++ and the C library only, so that it opens no
// descriptor of its own before it lists them.
//
//   standin --service-process R:W     the supervisor's child. Run number N (counted in the file
//                                     "$KAVOR_STANDIN_PLAN.runs") does what line N of the file
//                                     $KAVOR_STANDIN_PLAN says, after writing its open
//                                     descriptors to "$KAVOR_STANDIN_PLAN.fds.N" and R:W to
//                                     "$KAVOR_STANDIN_PLAN.channel.N":
//                                       notify V        the 4-byte notification V, then exit 0
//                                       notify-stop V   the same, then SIGTERM to the parent
//                                       kill            SIGKILL to itself
//                                       exit C          exit C without a notification
//                                       stop-parent     SIGTERM to the parent; then, as the
//                                                       service process does, the notification
//                                                       1 and exit 0 at its own SIGTERM
//                                       serve           the same without signalling: locks
//                                                       "/var/run/kavortpx.pid" with its pid,
//                                                       then writes "serving" to
//                                                       "$KAVOR_STANDIN_PLAN.serving"
//                                       ignore-term-stop  SIGTERM ignored, SIGTERM to the
//                                                       parent, then waits for ever
//                                     Its pid goes to "$KAVOR_STANDIN_PLAN.pid.N".
//   standin --hold-pid-file PATH      locks PATH as a running service does (flock), writes its
//                                     pid into it, prints "ready" and waits to be signalled.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/open_descriptors.h"

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "standin: %s\n", text.c_str());
    return 2;
}

// Locks `path` and writes the pid into it, as a running service does; the descriptor, or -1.
int lock_pid_file(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return -1;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
        return -1;
    }
    return fd;
}

int hold_pid_file(const char* path) {
    if (lock_pid_file(path) < 0) {
        return fail(std::string("cannot lock or write ") + path);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

int service_process(const char* channel) {
    const std::set<int> descriptors = test_support::open_descriptors();
    const char* plan = std::getenv("KAVOR_STANDIN_PLAN");
    int read_fd = -1;
    int write_fd = -1;
    if (plan == nullptr || std::sscanf(channel, "%d:%d", &read_fd, &write_fd) != 2) {
        return fail("no plan or no channel");
    }
    const std::string base = plan;
    int run = 0;
    {
        std::ifstream runs(base + ".runs");
        std::string line;
        while (std::getline(runs, line)) {
            ++run;
        }
    }
    std::ofstream(base + ".runs", std::ios::app) << "run\n";
    {
        std::ofstream fds(base + ".fds." + std::to_string(run));
        for (int fd : descriptors) {
            fds << fd << "\n";
        }
    }
    std::ofstream(base + ".channel." + std::to_string(run)) << channel;
    std::ofstream(base + ".pid." + std::to_string(run)) << ::getpid();

    std::vector<std::string> steps;
    {
        std::ifstream in(base);
        std::string line;
        while (std::getline(in, line)) {
            steps.push_back(line);
        }
    }
    const std::string step = run < static_cast<int>(steps.size()) ? steps[run] : "notify 1";
    std::istringstream words(step);
    std::string action;
    int value = 0;
    words >> action >> value;
    if (action == "kill") {
        ::kill(::getpid(), SIGKILL);
    }
    if (action == "exit") {
        return value;
    }
    if (action == "ignore-term-stop") {
        std::signal(SIGTERM, SIG_IGN);
        ::kill(::getppid(), SIGTERM);
        for (;;) {
            ::pause();
        }
    }
    if (action == "stop-parent" || action == "serve") {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
        int pid_file = -1;
        if (action == "serve") {
            pid_file = lock_pid_file("/var/run/kavortpx.pid");
            if (pid_file < 0) {
                return fail("cannot hold /var/run/kavortpx.pid");
            }
            std::ofstream(base + ".serving") << "serving";
        } else {
            ::kill(::getppid(), SIGTERM);
        }
        int signal = 0;
        ::sigwait(&term, &signal);
        const int32_t notification = 1;
        if (::write(write_fd, &notification, sizeof notification) != sizeof notification) {
            return fail("cannot notify");
        }
        // A service process empties its pid file as it ends.
        if (pid_file >= 0 && ::ftruncate(pid_file, 0) != 0) {
            return fail("cannot empty /var/run/kavortpx.pid");
        }
        return 0;
    }
    if (action == "notify" || action == "notify-stop") {
        const int32_t notification = value;
        if (::write(write_fd, &notification, sizeof notification) != sizeof notification) {
            return fail("cannot notify");
        }
        if (action == "notify-stop") {
            ::kill(::getppid(), SIGTERM);
        }
        return 0;
    }
    return fail("unknown step: " + step);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--service-process") == 0) {
        return service_process(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--hold-pid-file") == 0) {
        return hold_pid_file(argv[2]);
    }
    return fail("usage: standin --service-process R:W | --hold-pid-file PATH");
}
