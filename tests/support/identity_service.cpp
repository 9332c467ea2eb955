#include "tests/support/identity_service.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("identity_service_t: cannot write " + path);
    }
}

}  // namespace

identity_service_t::identity_service_t(const std::string& folder, const std::string& script_json,
                                       const std::string& cert_pem, const std::string& key_pem)
    : log_path_(folder + "/requests.log") {
    const std::string script_path = folder + "/script.json";
    const std::string cert_path = folder + "/service-cert.pem";
    const std::string key_path = folder + "/service-key.pem";
    write_text(script_path, script_json);
    write_text(cert_path, cert_pem);
    write_text(key_path, key_pem);
    write_text(log_path_, "");

    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("identity_service_t: pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> args = {KAVOR_PYTHON3, KAVOR_IDENTITY_STAND_IN,
                                     "--cert",      cert_path,
                                     "--key",       key_path,
                                     "--script",    script_path,
                                     "--log",       log_path_};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("identity_service_t: cannot start " + args[0]);
    }
    // The first line tells the port; reading it waits until the server listens.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out[0]);
    if (line.rfind("PORT ", 0) != 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("identity_service_t: the stand-in did not start: [" + line + "]");
    }
    port_ = std::stoi(line.substr(5));
}

identity_service_t::~identity_service_t() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string identity_service_t::url(const std::string& path, const std::string& host) const {
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "https://" + shown + ":" + std::to_string(port_) + path;
}

std::string identity_service_t::request_log() const {
    std::ifstream in(log_path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace test_support
