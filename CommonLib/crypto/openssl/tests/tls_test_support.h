// What the TLS tests share: a small PKI made at test time and written to a folder, contexts set
// up from it, a handshake of two contexts over a loopback connection (the server on a thread of
// its own), and `openssl` children (s_client, s_server) with their standard input on a pipe.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

extern char** environ;

namespace test_support {

// A close notification written after the peer has gone must fail the write, not end the test
// process: the programs ignore SIGPIPE too.
inline const bool kSigpipeIgnored = (::signal(SIGPIPE, SIG_IGN), true);

// A CA with a server and a client leaf, an expired server leaf, a self-signed server and a
// server of another CA; PEM files of each in one folder.
struct pki_t {
    test_support::TestCa ca{"Kavor TLS Test CA"};
    test_support::TestCa other_ca{"Kavor Other CA"};
    test_support::TestIdentity server;
    test_support::TestIdentity client;
    test_support::TestIdentity expired;
    test_support::TestIdentity self_signed;
    test_support::TestIdentity other_server;
    test_support::temp_folder_t folder{"kavor tls pki"};

    pki_t()
        : server(ca.IssueIdentity(ServerSpec("localhost"))),
          client(ca.IssueIdentity(ClientSpec("client"))),
          expired(ca.IssueIdentity(ExpiredServerSpec())),
          self_signed(test_support::TestIdentity::SelfSigned(ServerSpec("self-signed"))),
          other_server(other_ca.IssueIdentity(ServerSpec("other"))) {
        ca.Cert().WritePem(path("ca.pem"));
        std::filesystem::create_directory(path("empty-store"));
        other_ca.Cert().WritePem(path("other-ca.pem"));
        Write("server", server);
        Write("client", client);
        Write("expired", expired);
        Write("self-signed", self_signed);
        Write("other-server", other_server);
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    static test_support::CertSpec ServerSpec(const std::string& name) {
        test_support::CertSpec spec;
        spec.common_name = name;
        spec.dns_names = {"localhost"};
        spec.ip_addresses = {"127.0.0.1"};
        spec.extended_key_usage = "serverAuth";
        return spec;
    }
    static test_support::CertSpec ClientSpec(const std::string& name) {
        test_support::CertSpec spec;
        spec.common_name = name;
        spec.extended_key_usage = "clientAuth";
        return spec;
    }
    static test_support::CertSpec ExpiredServerSpec() {
        test_support::CertSpec spec = test_support::CertSpec::Expired();
        spec.common_name = "expired";
        spec.dns_names = {"localhost"};
        spec.extended_key_usage = "serverAuth";
        return spec;
    }

private:
    void Write(const std::string& name, const test_support::TestIdentity& identity) const {
        identity.cert.WritePem(path(name + ".pem"));
        identity.key.WritePrivatePem(path(name + ".key"));
    }
};

// The process's PKI, made once (key generation is slow under the sanitizers). Its keys live as
// long as the process (static objects may still use them while it ends); its folder is removed
// when the process that made it exits, so that test runs leave no folders behind.
inline const pki_t& pki() {
    static const pid_t maker = ::getpid();
    static const pki_t* instance = [] {
        const pki_t* made = new pki_t();
        std::atexit([] {
            if (::getpid() == maker) {
                std::error_code ignored;
                std::filesystem::remove_all(instance->folder.path(), ignored);
            }
        });
        return made;
    }();
    return *instance;
}

// The context's certificate and key from `identity`.
inline void UseIdentity(crypto::openssl::CSslContext& context, const test_support::TestIdentity& identity) {
    context.UseCertificate(identity.cert.Get());
    context.UsePrivateKey(identity.key.Get());
}

struct handshake_result_t {
    // The client first: it is destroyed last, after the server's close notification, for which
    // its close waits.
    boost::shared_ptr<crypto::openssl::CSslIoDev> client;
    boost::shared_ptr<crypto::openssl::CSslIoDev> server;
    std::string server_error;  // what() of the failed Accept, "" on success
    std::string client_error;  // what() of the failed Connect
};

// Accept on a thread and Connect here, over one loopback connection, (false, false) and
// (false, true) as the system's server and clients do.
inline handshake_result_t Handshake(crypto::openssl::CSslContext& server,
                                    crypto::openssl::CSslContext& client) {
    const test_support::loopback_pair_t pair = test_support::make_loopback_pair();
    const auto server_device = test_support::socket_device(pair.server);
    const auto client_device = test_support::socket_device(pair.client);
    handshake_result_t result;
    std::thread accepting([&] {
        try {
            result.server = server.Accept(server_device, false, false);
        } catch (const std::exception& e) {
            result.server_error = e.what();
            // The client must not wait for a server that is gone.
            server_device->close();
        }
    });
    try {
        result.client = client.Connect(client_device, false, true);
    } catch (const std::exception& e) {
        result.client_error = e.what();
        client_device->close();
    }
    accepting.join();
    return result;
}

// A running `openssl` command with its standard input on a pipe and its output (standard
// output and error) collected from another pipe by a thread.
class openssl_child_t {
public:
    explicit openssl_child_t(const std::vector<std::string>& arguments) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<std::string> argv_text = {"openssl"};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& text : argv_text) {
            argv.push_back(&text[0]);
        }
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            CloseInput();
            throw std::runtime_error("cannot start openssl");
        }
        reader_ = std::thread([this, fd = out[0]] {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(fd, buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
                changed_.notify_all();
            }
            ::close(fd);
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    }
    ~openssl_child_t() {
        CloseInput();
        Kill();
        Wait();
        reader_.join();
    }
    openssl_child_t(const openssl_child_t&) = delete;
    openssl_child_t& operator=(const openssl_child_t&) = delete;

    void Write(const std::string& text) {
        if (::write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("write to openssl failed");
        }
    }
    void CloseInput() {
        if (stdin_ >= 0) {
            ::close(stdin_);
            stdin_ = -1;
        }
    }
    // The exit status (waitpid's), once.
    int Wait() {
        int status = -1;
        if (pid_ > 0) {
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
        }
    }
    // Whether the output came to hold `text` before it ended.
    bool WaitForOutput(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || output_.find(text) != std::string::npos; });
        return output_.find(text) != std::string::npos;
    }
    // The rest of the first whole output line that starts with `prefix`; empty when the output
    // ended without one.
    std::string WaitForLineAfter(const std::string& prefix) {
        std::unique_lock<std::mutex> lock(mutex_);
        size_t at = std::string::npos;
        changed_.wait(lock, [&] {
            at = output_.find(prefix);
            return ended_ || (at != std::string::npos && output_.find('\n', at) != std::string::npos);
        });
        const size_t end = at == std::string::npos ? std::string::npos : output_.find('\n', at);
        if (end == std::string::npos) {
            return {};
        }
        return output_.substr(at + prefix.size(), end - at - prefix.size());
    }
    std::string Output() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;  // guarded by mutex_
    bool ended_ = false;  // guarded by mutex_
};

}  // namespace test_support
